/*
 * Writes, removes and reads the entries of in-process server classes in the registry store.
 * Registering and unregistering open a RegistryTransaction on the store file, change its store and
 * call Commit last. The readers load the whole store with ReadRegistryStore and look up single
 * default values. Key builds every path from the HKEY_CLASSES_ROOT root, a container and the GUID
 * text.
 */
#include "platform/ComRegistration.h"

#include "platform/Registry.h"
#include "platform/RegistryStore.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

constexpr std::string_view kRoot = "HKEY_CLASSES_ROOT";
// Folders of the store that registration fills and may leave empty.
constexpr std::string_view kContainers[] = {"CLSID", "Interface", "TypeLib"};

// For example, Key("CLSID", id, "InprocServer32") gives HKEY_CLASSES_ROOT\CLSID\<guid
// text>\InprocServer32; an empty below stops at the GUID.
std::string Key(std::string_view container, const GUID& id, std::string_view below = {}) {
  std::string key = std::string(kRoot) + "\\" + std::string(container) + "\\" + GuidToString(id);
  if (!below.empty()) key.append("\\").append(below);
  return key;
}

// The empty name is the key's default value, the @ of the layout in the header. Every value
// written is a string.
void SetText(RegistryStore& store, const std::string& key, std::string name, std::string text) {
  RegistryValue value;
  value.name = std::move(name);
  value.kind = RegistryValue::Kind::String;
  value.text = std::move(text);
  store.CreateKey(key).SetValue(std::move(value));
}

// A missing key, a missing default value and a value that is not a string all give "", so callers
// treat all three as unregistered.
std::string DefaultText(RegistryStore& store, const std::string& key) {
  RegistryKey* found = store.FindKey(key);
  if (!found) return {};
  const RegistryValue* value = found->FindValue("");
  return value && value->kind == RegistryValue::Kind::String ? value->text : std::string();
}

}  // namespace

void RegisterComClass(const ComClassInfo& info, const fs::path& library) {
  const std::string path = library.string();
  const std::string libraryId = GuidToString(info.libraryId);
  // The version is both a value and a key name. With "1.0", the linux path goes under
  // TypeLib\{library}\1.0\0\linux.
  const std::string version = info.libraryVersion;
  RegistryTransaction transaction(RegistryStorePath());
  RegistryStore& store = transaction.Store();

  SetText(store, Key("CLSID", info.classId), "", info.description);
  // The same key gets two values: the default value holds the library path, and ThreadingModel
  // holds the model.
  SetText(store, Key("CLSID", info.classId, "InprocServer32"), "", path);
  SetText(store, Key("CLSID", info.classId, "InprocServer32"), "ThreadingModel",
          info.threadingModel);
  SetText(store, Key("CLSID", info.classId, "TypeLib"), "", libraryId);
  SetText(store, Key("CLSID", info.classId, "Version"), "", version);

  SetText(store, Key("Interface", info.interfaceId), "", info.interfaceName);
  SetText(store, Key("Interface", info.interfaceId, "TypeLib"), "", libraryId);
  SetText(store, Key("Interface", info.interfaceId, "TypeLib"), "Version", version);

  SetText(store, Key("TypeLib", info.libraryId, version), "", info.libraryName);
  // The text "\\0\\linux" adds two more levels below the version key.
  SetText(store, Key("TypeLib", info.libraryId, version + "\\0\\linux"), "", path);
  SetText(store, Key("TypeLib", info.libraryId, version + "\\FLAGS"), "", "0");
  SetText(store, Key("TypeLib", info.libraryId, version + "\\HELPDIR"), "",
          library.parent_path().string());
  transaction.Commit();
}

void UnregisterComClass(const ComClassInfo& info) {
  RegistryTransaction transaction(RegistryStorePath());
  RegistryStore& store = transaction.Store();
  // Deletes the top key of each of the three trees that registration wrote.
  store.DeleteKey(Key("CLSID", info.classId));
  store.DeleteKey(Key("Interface", info.interfaceId));
  store.DeleteKey(Key("TypeLib", info.libraryId));
  for (const std::string_view container : kContainers) {
    const std::string key = std::string(kRoot) + "\\" + std::string(container);
    const RegistryKey* found = store.FindKey(key);
    // A container is removed only when it holds no values and no subkeys, so entries of other
    // classes keep it.
    if (found && found->values.empty() && store.SubKeyNames(key).empty()) store.DeleteKey(key);
  }
  transaction.Commit();
}

std::optional<std::string> InprocServerOf(const CLSID& classId) {
  // The whole store is read again on every call; nothing is cached.
  RegistryStore store = ReadRegistryStore(RegistryStorePath());
  std::string library = DefaultText(store, Key("CLSID", classId, "InprocServer32"));
  if (library.empty()) return std::nullopt;
  return library;
}

std::vector<RegisteredClass> RegisteredClasses() {
  RegistryStore store = ReadRegistryStore(RegistryStorePath());
  const std::string classes = std::string(kRoot) + "\\CLSID";
  std::vector<RegisteredClass> result;
  // Each subkey name is a class id text. Classes whose InprocServer32 default is empty are left
  // out.
  for (const std::string& name : store.SubKeyNames(classes)) {
    std::string library = DefaultText(store, classes + "\\" + name + "\\InprocServer32");
    if (!library.empty()) result.push_back({name, std::move(library)});
  }
  return result;
}

}  // namespace platform
