#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/ComTypes.h"
#include "platform/Guid.h"

namespace platform {

inline constexpr IID IID_IUnknown{
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory{
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The root of every interface. An object lives while its reference count is
// above zero; it is freed through Release only. No method lets an exception
// out: an interface may cross a library boundary.
class IUnknown {
 public:
  static constexpr const IID& iid = IID_IUnknown;
  virtual HRESULT QueryInterface(const IID& iid, void** object) noexcept = 0;
  virtual std::uint32_t AddRef() noexcept = 0;
  virtual std::uint32_t Release() noexcept = 0;

 protected:
  ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
 public:
  static constexpr const IID& iid = IID_IClassFactory;
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) noexcept = 0;
  virtual HRESULT LockServer(bool lock) noexcept = 0;

 protected:
  ~IClassFactory() = default;
};

// Holds one reference to an interface and releases it when it goes.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference to object.
  explicit ComPtr(T* object) : object_(object) {
    if (object_) object_->AddRef();
  }
  // Takes over a reference that the caller already holds.
  static ComPtr Attach(T* object) {
    ComPtr result;
    result.object_ = object;
    return result;
  }
  ComPtr(const ComPtr& other) : ComPtr(other.object_) {}
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    if (T* object = std::exchange(object_, nullptr)) object->Release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Asks the object for interface U; empty when it has none.
  template <class U>
  ComPtr<U> Query() const {
    void* found = nullptr;
    if (!object_ || Failed(object_->QueryInterface(U::iid, &found))) return {};
    return ComPtr<U>::Attach(static_cast<U*>(found));
  }

 private:
  T* object_ = nullptr;
};

// One library that serves classes: what DllCanUnloadNow counts and where
// registration says the classes live. Each server library holds one.
class ComModule {
 public:
  // addressInside: any address in the library's own code or data.
  explicit ComModule(const void* addressInside);
  ComModule(const ComModule&) = delete;
  ComModule& operator=(const ComModule&) = delete;

  // The absolute path of the library file.
  const std::filesystem::path& Path() const { return path_; }

  void ObjectCreated() { objects_.fetch_add(1, std::memory_order_relaxed); }
  void ObjectDestroyed() { objects_.fetch_sub(1, std::memory_order_acq_rel); }
  void Lock(bool lock) { locks_.fetch_add(lock ? 1 : -1, std::memory_order_acq_rel); }
  // No object and no server lock is alive.
  bool CanUnloadNow() const { return objects_.load() <= 0 && locks_.load() <= 0; }

 private:
  std::filesystem::path path_;
  std::atomic<long> objects_{0};
  std::atomic<long> locks_{0};
};

// The reference-counted base of a class that implements Interfaces (each
// derived from IUnknown). Counting is safe across threads. The object counts
// as alive in its module from construction to destruction.
template <class... Interfaces>
class TComObject : public Interfaces... {
  static_assert(sizeof...(Interfaces) > 0);

 public:
  // The interface that stands for the object as IUnknown: the first one.
  using ComInterface = std::tuple_element_t<0, std::tuple<Interfaces...>>;

  explicit TComObject(ComModule& module) : module_(module) { module_.ObjectCreated(); }
  virtual ~TComObject() { module_.ObjectDestroyed(); }
  TComObject(const TComObject&) = delete;
  TComObject& operator=(const TComObject&) = delete;

  HRESULT QueryInterface(const IID& iid, void** object) noexcept override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown) {
      *object = static_cast<IUnknown*>(static_cast<ComInterface*>(this));
    } else {
      (void)(... || (iid == Interfaces::iid && (*object = static_cast<Interfaces*>(this))));
    }
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  std::uint32_t AddRef() noexcept override { return ++count_; }
  std::uint32_t Release() noexcept override {
    const std::uint32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComModule& Module() const { return module_; }

 private:
  ComModule& module_;
  std::atomic<std::uint32_t> count_{0};
};

// Runs the body of an interface method and turns any exception into
// failure: no exception ever crosses the interface.
template <class Body>
HRESULT SafeCall(Body&& body, HRESULT failure = E_UNEXPECTED) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

// What registration writes for a class: its name, threading model, its one
// interface and the type library that describes them.
struct ComClassInfo {
  CLSID classId;
  std::string className;    // "TKestrin"
  std::string description;  // "TKestrin Object"
  std::string threadingModel = "Apartment";
  IID interfaceId;
  std::string interfaceName;  // "ITKestrin"
  GUID libraryId;
  std::string libraryName;  // "Kestrin Library"
  std::string libraryVersion = "1.0";
};

// The class factory of one class: every creation request makes a new
// object (multi-instance). A factory is registered in the process's class
// registry from its construction to its destruction; server libraries keep
// theirs in a static object, so it exists while the library is loaded.
class TComObjectFactory final : public IClassFactory {
 public:
  using Creator = std::function<IUnknown*(ComModule&)>;

  TComObjectFactory(ComModule& module, ComClassInfo info, Creator create);
  ~TComObjectFactory();
  TComObjectFactory(const TComObjectFactory&) = delete;
  TComObjectFactory& operator=(const TComObjectFactory&) = delete;

  // A creator for a class T constructed from the module.
  template <class T>
  static Creator Of() {
    return [](ComModule& module) -> IUnknown* {
      return static_cast<IUnknown*>(static_cast<typename T::ComInterface*>(new T(module)));
    };
  }

  const ComClassInfo& Info() const { return info_; }
  ComModule& Module() const { return module_; }

  HRESULT QueryInterface(const IID& iid, void** object) noexcept override;
  // The factory lives as long as its library: counting does not free it.
  std::uint32_t AddRef() noexcept override { return 2; }
  std::uint32_t Release() noexcept override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) noexcept override;
  HRESULT LockServer(bool lock) noexcept override;

 private:
  ComModule& module_;
  ComClassInfo info_;
  Creator create_;
};

// The process's class registry: the factories of every loaded server.
// module == nullptr finds a class of any module.
TComObjectFactory* FindClassFactory(const CLSID& classId, const ComModule* module);
std::vector<TComObjectFactory*> ClassFactoriesOf(const ComModule& module);

}  // namespace platform
