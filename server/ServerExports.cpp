// The four entry points of an in-process server, the only symbols a wizard
// library exports. They serve the classes whose factories the library
// holds.
#include "platform/ComServer.h"
#include "server/ServerModule.h"

using platform::CLSID;
using platform::HRESULT;
using platform::IID;

#define HARNET_SERVER_EXPORT extern "C" __attribute__((visibility("default")))

HARNET_SERVER_EXPORT HRESULT DllGetClassObject(const CLSID& classId, const IID& iid,
                                               void** object) {
  return platform::ServerGetClassObject(server::ThisModule(), classId, iid, object);
}

HARNET_SERVER_EXPORT HRESULT DllCanUnloadNow() {
  return platform::ServerCanUnloadNow(server::ThisModule());
}

HARNET_SERVER_EXPORT HRESULT DllRegisterServer() {
  return platform::ServerRegister(server::ThisModule());
}

HARNET_SERVER_EXPORT HRESULT DllUnregisterServer() {
  return platform::ServerUnregister(server::ThisModule());
}
