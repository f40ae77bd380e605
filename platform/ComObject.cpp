/*
 * Keeps one process-wide list of class factories. Each TComObjectFactory adds itself when
 * constructed and removes itself when destroyed, and FindClassFactory and ClassFactoriesOf search
 * the list under the same mutex. ComModule finds its own library file through dladdr, so
 * registration can write that path.
 */
#include "platform/ComObject.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>

namespace fs = std::filesystem;

namespace platform {
namespace {

struct ClassRegistry {
  std::mutex mutex;
  std::vector<TComObjectFactory*> factories;
};

// One registry for the whole process, whichever library asks.
ClassRegistry& TheClassRegistry() {
  static ClassRegistry registry;
  return registry;
}

// dladdr names the shared object that holds address. canonical resolves links; when it fails, the
// absolute form is used. When dladdr fails, the path is empty, and ServerRegister refuses an empty
// path.
fs::path ModuleFile(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return {};
  std::error_code error;
  fs::path path = fs::canonical(info.dli_fname, error);
  return error ? fs::absolute(info.dli_fname, error) : path;
}

}  // namespace

ComModule::ComModule(const void* addressInside) : path_(ModuleFile(addressInside)) {}

TComObjectFactory::TComObjectFactory(ComModule& module, ComClassInfo info, Creator create)
    : module_(module), info_(std::move(info)), create_(std::move(create)) {
  ClassRegistry& registry = TheClassRegistry();
  std::lock_guard lock(registry.mutex);
  registry.factories.push_back(this);
}

TComObjectFactory::~TComObjectFactory() {
  ClassRegistry& registry = TheClassRegistry();
  std::lock_guard lock(registry.mutex);
  // std::erase removes every entry equal to this pointer.
  std::erase(registry.factories, this);
}

HRESULT TComObjectFactory::QueryInterface(const IID& iid, void** object) noexcept {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Any other interface is refused. No AddRef is made, since this factory's count is fixed.
  if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
  *object = static_cast<IClassFactory*>(this);
  return S_OK;
}

HRESULT TComObjectFactory::CreateInstance(IUnknown* outer, const IID& iid, void** object) noexcept {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Aggregation is not supported, so any outer object is refused.
  if (outer) return CLASS_E_NOAGGREGATION;
  // An exception from the creator, such as bad_alloc, becomes E_UNEXPECTED.
  return SafeCall([&] {
    // The new object is held while it is asked for the interface, so that
    // it is freed when it lacks it.
    const ComPtr<IUnknown> created(create_(module_));
    if (!created) return E_OUTOFMEMORY;
    // For a TComObject, the count starts at 0. The ComPtr makes it 1 and a successful query makes
    // it 2, so the ComPtr's release leaves 1 for the caller. After a failed query the release
    // brings the count to 0 and deletes the object.
    return created->QueryInterface(iid, object);
  });
}

HRESULT TComObjectFactory::LockServer(bool lock) noexcept {
  module_.Lock(lock);
  return S_OK;
}

TComObjectFactory* FindClassFactory(const CLSID& classId, const ComModule* module) {
  ClassRegistry& registry = TheClassRegistry();
  std::lock_guard lock(registry.mutex);
  const auto found =
      std::find_if(registry.factories.begin(), registry.factories.end(), [&](auto* factory) {
        // A null module matches any module. The first match in registration order wins.
        return factory->Info().classId == classId && (!module || &factory->Module() == module);
      });
  return found == registry.factories.end() ? nullptr : *found;
}

std::vector<TComObjectFactory*> ClassFactoriesOf(const ComModule& module) {
  ClassRegistry& registry = TheClassRegistry();
  std::lock_guard lock(registry.mutex);
  std::vector<TComObjectFactory*> result;
  for (auto* factory : registry.factories)
    if (&factory->Module() == &module) result.push_back(factory);
  return result;
}

}  // namespace platform
