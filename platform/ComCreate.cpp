/*
 * Turns a class id into a live object. LibraryOf reads the class's library path from the registry
 * store, LoadServerLibrary opens that library with dlopen and caches the handle by path, and
 * FindExport finds DllGetClassObject, whose class factory then makes the object. Registration
 * loads libraries the same way but calls DllRegisterServer or DllUnregisterServer instead. Each
 * failure becomes an EOleSysError that carries a readable message and an HRESULT.
 */
#include "platform/ComCreate.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/ComRegistration.h"
#include "platform/ComServer.h"
#include "platform/Exception.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// Libraries loaded for creation, by path. They stay loaded until the
// process ends, as objects and factories of theirs may still be held.
struct LoadedLibraries {
  // Held across both the lookup and the dlopen, so two threads asking for one path cannot both
  // load it and insert it.
  std::mutex mutex;
  std::map<std::string, void*> handles;
};

// A function-local static, so it is created on first use and its construction is thread-safe.
LoadedLibraries& TheLoadedLibraries() {
  static LoadedLibraries libraries;
  return libraries;
}

std::string ClassText(const CLSID& classId) {
  return "class " + GuidToString(classId);
}

// what: for the messages, "of class {...}" or "".
void* LoadServerLibrary(const std::string& path, const std::string& what) {
  LoadedLibraries& libraries = TheLoadedLibraries();
  std::lock_guard lock(libraries.mutex);
  // A cached handle is returned before the file is checked, so a library that was removed from
  // disk after it was loaded is still served.
  if (const auto found = libraries.handles.find(path); found != libraries.handles.end())
    return found->second;
  std::error_code error;
  // With the error_code overload, a failure to check the path counts as "does not exist" and does
  // not throw filesystem_error.
  if (!fs::exists(path, error))
    throw EOleSysError("The library " + path + what + " does not exist", CO_E_DLLNOTFOUND);
  ::dlerror();
  // dlerror was cleared just before this call, so the text read on failure belongs to this dlopen.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    throw EOleSysError(
        "The library " + path + what + " cannot be loaded: " + (reason ? reason : "unknown error"),
        CO_E_ERRORINDLL);
  }
  // Only successful loads are cached, so a path that failed is tried again on the next request.
  libraries.handles.emplace(path, handle);
  return handle;
}

void* FindExport(void* library, const char* name, const std::string& path,
                 const std::string& what) {
  ::dlerror();
  void* function = ::dlsym(library, name);
  if (!function)
    throw EOleSysError("The library " + path + what + " does not export " + name, CO_E_ERRORINDLL);
  return function;
}

void CallRegistration(const fs::path& library, const char* name) {
  std::error_code error;
  // The cache is keyed by this string, so a relative path is made absolute first; when that fails,
  // the path is used as given.
  const fs::path absolute = fs::absolute(library, error);
  const std::string path = (error ? library : absolute).string();
  void* handle = LoadServerLibrary(path, "");
  const auto function =
      reinterpret_cast<DllRegisterServerFunction>(FindExport(handle, name, path, ""));
  const HRESULT result = function();
  if (Failed(result))
    throw EOleSysError(std::string(name) + " of " + path + " failed: " + HResultText(result) +
                           " (" + HResultHex(result) + ")",
                       result);
}

std::optional<std::string> LibraryOf(const CLSID& classId, std::string_view knownAs) {
  try {
    // A store that cannot be read becomes REGDB_E_READREGDB, named by knownAs when given and
    // otherwise by the class id.
    return InprocServerOf(classId);
  } catch (const ERegistryException& error) {
    const std::string what = knownAs.empty() ? ClassText(classId) : std::string(knownAs);
    throw EOleSysError("The registry store cannot be read for " + what + ": " + error.Message(),
                       REGDB_E_READREGDB);
  }
}

}  // namespace

ComPtr<IUnknown> CreateComObject(const CLSID& classId, std::string_view knownAs) {
  const auto path = LibraryOf(classId, knownAs);
  // Empty when the class has no InprocServer32 default text.
  if (!path)
    throw EOleSysError(
        "Class not registered: " + ClassText(classId) + " has no library in the registry store",
        REGDB_E_CLASSNOTREG);
  const std::string what = " of " + ClassText(classId);
  void* library = LoadServerLibrary(*path, what);
  const auto getClassObject = reinterpret_cast<DllGetClassObjectFunction>(
      FindExport(library, "DllGetClassObject", *path, what));

  void* found = nullptr;
  // found receives a reference that is already counted. Attach takes it over without an AddRef, so
  // it is released exactly once when factory goes.
  HRESULT result = getClassObject(classId, IID_IClassFactory, &found);
  // A success that returns no pointer is reported as E_UNEXPECTED, so the code thrown is always a
  // failure.
  if (Failed(result) || !found)
    throw EOleSysError("The library " + *path + " does not serve " + ClassText(classId) + " (" +
                           HResultText(result) + ")",
                       Failed(result) ? result : E_UNEXPECTED);
  const auto factory = ComPtr<IClassFactory>::Attach(static_cast<IClassFactory*>(found));

  void* object = nullptr;
  // No outer object is passed, so the new object is not aggregated.
  result = factory->CreateInstance(nullptr, IID_IUnknown, &object);
  if (Failed(result) || !object)
    throw EOleSysError(
        "Creating an object of " + ClassText(classId) + " failed (" + HResultText(result) + ")",
        Failed(result) ? result : E_UNEXPECTED);
  return ComPtr<IUnknown>::Attach(static_cast<IUnknown*>(object));
}

void RegisterServerLibrary(const fs::path& library) {
  CallRegistration(library, "DllRegisterServer");
}

void UnregisterServerLibrary(const fs::path& library) {
  CallRegistration(library, "DllUnregisterServer");
}

void RaiseNoInterface(const CLSID& classId, const IID& iid) {
  throw EOleSysError("The object of " + ClassText(classId) + " does not support the interface " +
                         GuidToString(iid) + " (No such interface supported)",
                     E_NOINTERFACE);
}

}  // namespace platform
