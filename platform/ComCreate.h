#pragma once

#include <string_view>

#include "platform/ComObject.h"

namespace platform {

// Creates an object of a registered class: reads the class's library from
// the registry store, loads it (once per process; it is never unloaded),
// asks its DllGetClassObject for the class factory and has the factory make
// the object. Raises EOleSysError with a message for each failure: the
// class is not registered, the library is missing or cannot be loaded (with
// the loader's text), the library lacks the export, the library does not
// serve the class. knownAs, when given, is how the user knows the class
// ("the job wizard"): a store that cannot be read at all is said for it,
// since the class id then leads nowhere; the other failures name the class
// id, under which the store's entries are to be found.
ComPtr<IUnknown> CreateComObject(const CLSID& classId, std::string_view knownAs = {});

// The same, asking the new object for interface I; E_NOINTERFACE when the
// object does not support it.
template <class I>
ComPtr<I> CreateComObject(const CLSID& classId, std::string_view knownAs = {});

// Loads an in-process server library (as CreateComObject does) and calls
// its DllRegisterServer, or DllUnregisterServer. Raises EOleSysError when
// the library cannot be loaded, lacks the export or the call fails.
void RegisterServerLibrary(const std::filesystem::path& library);
void UnregisterServerLibrary(const std::filesystem::path& library);

// Raises E_NOINTERFACE naming the interface when object lacks it.
void RaiseNoInterface(const CLSID& classId, const IID& iid);

template <class I>
ComPtr<I> CreateComObject(const CLSID& classId, std::string_view knownAs) {
  ComPtr<I> result = CreateComObject(classId, knownAs).template Query<I>();
  if (!result) RaiseNoInterface(classId, I::iid);
  return result;
}

}  // namespace platform
