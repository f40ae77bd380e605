#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ComObject.h"
#include "platform/Guid.h"

namespace platform {

// Registration of in-process servers in the registry store, under
// HKEY_CLASSES_ROOT as an installer would write it:
//
//   CLSID\{class}                  @=description
//   CLSID\{class}\InprocServer32   @=library path, "ThreadingModel"=threading model
//   CLSID\{class}\TypeLib          @={type library}
//   CLSID\{class}\Version          @=version
//   Interface\{interface}          @=interface name
//   Interface\{interface}\TypeLib  @={type library}, "Version"=version
//   TypeLib\{library}\version      @=library name
//   TypeLib\{library}\version\0\linux  @=library path
//   TypeLib\{library}\version\FLAGS    @="0"
//   TypeLib\{library}\version\HELPDIR  @=library folder
//
// All of one class is written in one change of the store; registering again
// writes the same. Raise ERegistryException when the store cannot be written.
void RegisterComClass(const ComClassInfo& info, const std::filesystem::path& library);
// Removes exactly the keys that registration wrote, and the keys CLSID,
// Interface and TypeLib when nothing else is left in them.
void UnregisterComClass(const ComClassInfo& info);

// The library registered for a class; nullopt when the class is not
// registered (or has no library path).
std::optional<std::string> InprocServerOf(const CLSID& classId);

struct RegisteredClass {
  std::string classId;  // the key's name, "{...}"
  std::string library;  // InprocServer32's default value
};
// Every class under HKEY_CLASSES_ROOT\CLSID that names an in-process server.
std::vector<RegisteredClass> RegisteredClasses();

}  // namespace platform
