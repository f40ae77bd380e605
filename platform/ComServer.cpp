/*
 * Bodies of a server library's exported entry points, each given that library's ComModule: class
 * lookup, the unload check, and registration over the module's own factories. Each is noexcept and
 * reports failure only as an HRESULT.
 */
#include "platform/ComServer.h"

#include "platform/ComRegistration.h"

namespace platform {

HRESULT ServerGetClassObject(ComModule& module, const CLSID& classId, const IID& iid,
                             void** object) noexcept {
  if (!object) return E_POINTER;
  *object = nullptr;
  return SafeCall([&] {
    // Only this module's factories are searched, so a class served by another loaded library is
    // not handed out here.
    TComObjectFactory* factory = FindClassFactory(classId, &module);
    if (!factory) return CLASS_E_CLASSNOTAVAILABLE;
    return factory->QueryInterface(iid, object);
  });
}

HRESULT ServerCanUnloadNow(const ComModule& module) noexcept {
  return module.CanUnloadNow() ? S_OK : S_FALSE;
}

HRESULT ServerRegister(const ComModule& module) noexcept {
  return SafeCall(
      [&] {
        if (module.Path().empty()) return SELFREG_E_CLASS;
        // Each class commits its own transaction. A throw midway leaves the earlier classes
        // registered and returns SELFREG_E_CLASS.
        for (const TComObjectFactory* factory : ClassFactoriesOf(module))
          RegisterComClass(factory->Info(), module.Path());
        return S_OK;
      },
      SELFREG_E_CLASS);
}

HRESULT ServerUnregister(const ComModule& module) noexcept {
  return SafeCall(
      [&] {
        for (const TComObjectFactory* factory : ClassFactoriesOf(module))
          UnregisterComClass(factory->Info());
        return S_OK;
      },
      SELFREG_E_CLASS);
}

}  // namespace platform
