#pragma once

#include "platform/ComObject.h"

namespace platform {

// The work of the four entry points of an in-process server, for the
// classes that module serves. None lets an exception out.

// DllGetClassObject: the factory of classId asked for iid;
// CLASS_E_CLASSNOTAVAILABLE when module serves no such class.
HRESULT ServerGetClassObject(ComModule& module, const CLSID& classId, const IID& iid,
                             void** object) noexcept;
// DllCanUnloadNow: S_OK when no object and no server lock is alive, else S_FALSE.
HRESULT ServerCanUnloadNow(const ComModule& module) noexcept;
// DllRegisterServer / DllUnregisterServer for every class of module;
// SELFREG_E_CLASS when the store cannot be written.
HRESULT ServerRegister(const ComModule& module) noexcept;
HRESULT ServerUnregister(const ComModule& module) noexcept;

// The signatures of the four exports, for callers that look them up.
using DllGetClassObjectFunction = HRESULT (*)(const CLSID& classId, const IID& iid, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();
using DllUnregisterServerFunction = HRESULT (*)();

}  // namespace platform
