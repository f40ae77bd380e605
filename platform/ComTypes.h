#pragma once

#include <cstdint>
#include <string>

#include "platform/Exception.h"

namespace platform {

// The small types of the component object model as the suite's interfaces
// use them.

// A 32-bit status: zero or positive succeeds, negative fails.
using HRESULT = std::int32_t;
// A boolean of an interface call: zero is false, any other value true.
using VARIANT_BOOL = std::int16_t;
// A zero-terminated string of UTF-8 bytes, read by the callee only.
using LPSTR = const char*;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

inline constexpr bool IsTrue(VARIANT_BOOL value) {
  return value != 0;
}
inline constexpr VARIANT_BOOL ToVariantBool(bool value) {
  return value ? VARIANT_TRUE : VARIANT_FALSE;
}

inline constexpr HRESULT MakeHResult(std::uint32_t bits) {
  return static_cast<HRESULT>(bits);
}
inline constexpr bool Succeeded(HRESULT result) {
  return result >= 0;
}
inline constexpr bool Failed(HRESULT result) {
  return result < 0;
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHResult(0x80004003);
inline constexpr HRESULT E_FAIL = MakeHResult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = MakeHResult(0x80040150);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeHResult(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(0x800401F9);
inline constexpr HRESULT SELFREG_E_TYPELIB = MakeHResult(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = MakeHResult(0x80040201);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005);
inline constexpr HRESULT DISP_E_BADINDEX = MakeHResult(0x8002000B);

// The system's short text for a status ("Class not registered").
std::string HResultText(HRESULT result);
// The status as the registry and error boxes write it: "0x80040154".
std::string HResultHex(HRESULT result);

// A failed interface call or creation: the status and a message that says
// what failed.
class EOleSysError : public Exception {
 public:
  EOleSysError(const std::string& message, HRESULT errorCode)
      : Exception(message), errorCode_(errorCode) {}
  HRESULT ErrorCode() const { return errorCode_; }

 private:
  HRESULT errorCode_;
};

// Raises EOleSysError with the status's own text when result fails.
void OleCheck(HRESULT result);

// Per-thread initialisation of the object model: nothing to prepare on this
// system, so both always succeed.
HRESULT CoInitialize(void* reserved = nullptr);
void CoUninitialize();

}  // namespace platform
