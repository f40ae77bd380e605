/*
 * Turns statuses into readable text for messages and exceptions. HResultText knows the statuses
 * the suite uses and falls back to HResultHex for any other one. OleCheck throws an EOleSysError
 * that carries that text and the status.
 */
#include "platform/ComTypes.h"

#include <cstdio>

namespace platform {

std::string HResultText(HRESULT result) {
  switch (result) {
    case S_OK:
      return "The operation completed successfully";
    case S_FALSE:
      return "The operation completed with a false result";
    case E_NOTIMPL:
      return "Not implemented";
    case E_NOINTERFACE:
      return "No such interface supported";
    case E_POINTER:
      return "Invalid pointer";
    case E_FAIL:
      return "Unspecified error";
    case E_UNEXPECTED:
      return "Catastrophic failure";
    case E_OUTOFMEMORY:
      return "Not enough memory";
    case E_INVALIDARG:
      return "The parameter is incorrect";
    case CLASS_E_NOAGGREGATION:
      return "Class does not support aggregation";
    case CLASS_E_CLASSNOTAVAILABLE:
      return "Class not available from this library";
    case REGDB_E_READREGDB:
      return "Could not read key from registry";
    case REGDB_E_CLASSNOTREG:
      return "Class not registered";
    case CO_E_DLLNOTFOUND:
      return "Library for class not found";
    case CO_E_ERRORINDLL:
      return "Error in the library of the class";
    case SELFREG_E_TYPELIB:
      return "Registering the type library failed";
    case SELFREG_E_CLASS:
      return "Registering the class failed";
    case DISP_E_TYPEMISMATCH:
      return "Type mismatch";
    case DISP_E_BADINDEX:
      return "Invalid index";
    default:
      // Any status not listed gets its hex form, for example -1 gives "Error 0xFFFFFFFF".
      return "Error " + HResultHex(result);
  }
}

std::string HResultHex(HRESULT result) {
  char text[16];
  // The cast to unsigned prints a negative status as its 32 bits, so E_FAIL gives "0x80004005",
  // and the width pads S_FALSE to "0x00000001". The ten characters and the NUL fit in the buffer.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
  return text;
}

void OleCheck(HRESULT result) {
  // A status that succeeds, S_FALSE included, passes without a throw.
  if (Failed(result)) throw EOleSysError(HResultText(result), result);
}

// The reserved argument is ignored, and every call succeeds.
HRESULT CoInitialize(void*) {
  return S_OK;
}

void CoUninitialize() {}

}  // namespace platform
