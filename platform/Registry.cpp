#include "platform/Registry.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/AtomicFile.h"
#include "platform/Exception.h"
#include "platform/RegistryStore.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view kSchedulerValue = "Ostrel Scheduler";

std::string RootName(RootKey root) {
  return root == RootKey::ClassesRoot ? "HKEY_CLASSES_ROOT" : "HKEY_LOCAL_MACHINE";
}

std::string FullPath(RootKey root, std::string_view key) {
  const std::string relative = RegistryStore::NormalizePath(key);
  return relative.empty() ? RootName(root) : RootName(root) + "\\" + relative;
}

std::string Folded(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return result;
}

std::string RunKeyPath() {
  return FullPath(RootKey::LocalMachine, kRunKey);
}

bool IsRootPath(RootKey root, std::string_view fullPath) {
  return fullPath == RootName(root);
}

bool KeyExistsIn(RegistryStore& store, RootKey root, const std::string& fullPath) {
  return IsRootPath(root, fullPath) || store.FindKey(fullPath) != nullptr;
}

fs::path ConfigHome() {
  // A relative $XDG_CONFIG_HOME is invalid and ignored, as the XDG rules say.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') return config;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/") / ".config";
}

// Quotes program for the Exec line of a desktop entry: one quoted argument
// in which ", `, $ and \ are escaped, % doubled (field codes), then the
// escapes of a desktop entry string on top.
std::string DesktopExec(const std::string& program) {
  std::string quoted = "\"";
  for (const char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string escaped;
  for (const char c : quoted) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string SchedulerCommand(RegistryStore& store) {
  RegistryKey* run = store.FindKey(RunKeyPath());
  if (!run) return {};
  const RegistryValue* value = run->FindValue(kSchedulerValue);
  return value && value->kind == RegistryValue::Kind::String ? value->text : std::string();
}

// Makes the autostart entry follow the Run value that store is about to
// hold. It runs before the store is committed: when it fails the change is
// not made, and the next settings load finds the value still missing and
// tries again.
void MirrorSchedulerAutostart(RegistryStore& store) {
  const std::string command = SchedulerCommand(store);
  const fs::path entry = AutostartEntryPath();
  try {
    if (command.empty()) {
      std::error_code error;
      if (!fs::remove(entry, error) && error)
        throw EInOutError("Cannot remove " + entry.string() + ": " + error.message());
      return;
    }
    CreateFolders(entry.parent_path(), 0700);
    RemoveStaleTemporaries(entry);
    WriteFileAtomically(entry,
                        "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=Ostrel Scheduler\n"
                        "Exec=" +
                            DesktopExec(command) +
                            "\n"
                            "Terminal=false\n"
                            "X-GNOME-Autostart-enabled=true\n",
                        0644);
  } catch (const EInOutError& error) {
    throw ERegistryException("Failed to update the autostart entry: " + error.Message());
  }
}

// Stands in for a store file that holds what the suite cannot read: such a
// file is never written, so the keys and values this process writes live
// here, from an empty store, until it ends. One store file at a time.
struct StandInStore {
  std::mutex mutex;
  fs::path path;
  RegistryStore store;
};

StandInStore& StandIn() {
  static StandInStore standIn;
  return standIn;
}

// The stand-in for path; the caller holds its mutex.
RegistryStore& StandInFor(StandInStore& standIn, const fs::path& path) {
  if (standIn.path != path) {
    standIn.path = path;
    standIn.store = RegistryStore();
  }
  return standIn.store;
}

// The store as it stands now: the file's, or its stand-in's.
RegistryStore ReadStore() {
  const fs::path path = RegistryStorePath();
  try {
    return ReadRegistryStore(path);
  } catch (const EUnreadableRegistryStore&) {
    StandInStore& standIn = StandIn();
    const std::lock_guard lock(standIn.mutex);
    return StandInFor(standIn, path);
  }
}

// Applies change to the store under its lock and commits the store when
// change answers true. When the file cannot be read, change goes to the
// stand-in, and the autostart entry, which mirrors the file, stays as it is.
template <typename Change>
bool ChangeStore(bool mirrorsRunValue, Change change) {
  const fs::path path = RegistryStorePath();
  std::optional<RegistryTransaction> transaction;
  try {
    transaction.emplace(path);
  } catch (const EUnreadableRegistryStore&) {
    StandInStore& standIn = StandIn();
    const std::lock_guard lock(standIn.mutex);
    return change(StandInFor(standIn, path));
  }
  if (!change(transaction->Store())) return false;
  if (mirrorsRunValue) MirrorSchedulerAutostart(transaction->Store());
  transaction->Commit();
  return true;
}

}  // namespace

std::optional<std::string> UnreadableRegistryStore() {
  try {
    ReadRegistryStore(RegistryStorePath());
  } catch (const EUnreadableRegistryStore& error) {
    return error.Message();
  } catch (const Exception&) {
    // Any other failure fails each call as it comes.
  }
  return std::nullopt;
}

fs::path RegistryStorePath() {
  if (const char* path = std::getenv("HARNET_REGISTRY"); path && *path) return path;
  return ConfigHome() / "ostrel-harnet" / "registry.reg";
}

fs::path AutostartEntryPath() {
  return ConfigHome() / "autostart" / "ostrel-scheduler.desktop";
}

Registry::Registry(RootKey root) : root_(root) {}
Registry::~Registry() = default;

bool Registry::OpenKey(std::string_view key, bool canCreate) {
  try {
    const std::string path = FullPath(root_, key);
    RegistryStore store = ReadStore();
    if (!KeyExistsIn(store, root_, path)) {
      if (!canCreate) return false;
      CreateKey(key);
    }
    currentKey_ = RegistryStore::NormalizePath(key);
    open_ = true;
    return true;
  } catch (const Exception&) {
    return false;
  }
}

void Registry::CloseKey() {
  currentKey_.clear();
  open_ = false;
}

bool Registry::KeyExists(std::string_view key) {
  try {
    RegistryStore store = ReadStore();
    return KeyExistsIn(store, root_, FullPath(root_, key));
  } catch (const Exception&) {
    return false;
  }
}

bool Registry::CreateKey(std::string_view key) {
  const std::string path = FullPath(root_, key);
  try {
    ChangeStore(false, [&](RegistryStore& store) {
      if (KeyExistsIn(store, root_, path)) return false;
      store.CreateKey(path);
      return true;
    });
    return true;
  } catch (const ERegistryException& error) {
    throw ERegistryException("Failed to create key " + RegistryStore::NormalizePath(key) + " (" +
                             error.Message() + ")");
  }
}

bool Registry::DeleteKey(std::string_view key) {
  const std::string path = FullPath(root_, key);
  if (IsRootPath(root_, path)) return false;
  const std::string folded = Folded(path);
  const std::string run = Folded(RunKeyPath());
  const bool holdsRunKey = run == folded || run.compare(0, folded.size() + 1, folded + "\\") == 0;
  try {
    return ChangeStore(holdsRunKey, [&](RegistryStore& store) { return store.DeleteKey(path); });
  } catch (const Exception&) {
    return false;
  }
}

namespace {

// The current key's entry in store; null when it does not exist (any more).
RegistryKey* CurrentKeyIn(RegistryStore& store, RootKey root, const std::string& current) {
  const std::string path = FullPath(root, current);
  if (IsRootPath(root, path)) return &store.CreateKey(path);
  return store.FindKey(path);
}

}  // namespace

bool Registry::ValueExists(std::string_view name) {
  try {
    RegistryStore store = ReadStore();
    RegistryKey* key = CurrentKeyIn(store, root_, currentKey_);
    return key && key->FindValue(name);
  } catch (const Exception&) {
    return false;
  }
}

std::string Registry::ReadString(std::string_view name) {
  RegistryStore store = ReadStore();
  RegistryKey* key = CurrentKeyIn(store, root_, currentKey_);
  const RegistryValue* value = key ? key->FindValue(name) : nullptr;
  if (!value) return {};
  if (value->kind != RegistryValue::Kind::String)
    throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
  return value->text;
}

std::int32_t Registry::ReadInteger(std::string_view name) {
  RegistryStore store = ReadStore();
  RegistryKey* key = CurrentKeyIn(store, root_, currentKey_);
  const RegistryValue* value = key ? key->FindValue(name) : nullptr;
  if (!value) throw ERegistryException("Failed to get data for '" + std::string(name) + "'");
  if (value->kind != RegistryValue::Kind::Number)
    throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
  return static_cast<std::int32_t>(value->number);
}

bool Registry::ReadBool(std::string_view name) {
  return ReadInteger(name) != 0;
}

namespace {

bool IsSchedulerValue(RootKey root, const std::string& current, std::string_view name) {
  return root == RootKey::LocalMachine && Folded(FullPath(root, current)) == Folded(RunKeyPath()) &&
         Folded(name) == Folded(kSchedulerValue);
}

// Applies change to the current key under the store's lock. Like a handle
// to a key that was deleted meanwhile, writing to a vanished key fails.
template <typename Change>
bool ChangeValue(RootKey root, const std::string& current, std::string_view name, Change change) {
  try {
    return ChangeStore(IsSchedulerValue(root, current, name), [&](RegistryStore& store) {
      RegistryKey* key = CurrentKeyIn(store, root, current);
      if (!key) throw ERegistryException("the key does not exist");
      return change(*key);
    });
  } catch (const ERegistryException& error) {
    throw ERegistryException("Failed to set data for '" + std::string(name) + "' (" +
                             error.Message() + ")");
  }
}

}  // namespace

void Registry::WriteString(std::string_view name, std::string_view value) {
  ChangeValue(root_, currentKey_, name, [&](RegistryKey& key) {
    key.SetValue({std::string(name), RegistryValue::Kind::String, std::string(value), 0});
    return true;
  });
}

void Registry::WriteInteger(std::string_view name, std::int32_t value) {
  ChangeValue(root_, currentKey_, name, [&](RegistryKey& key) {
    key.SetValue(
        {std::string(name), RegistryValue::Kind::Number, {}, static_cast<std::uint32_t>(value)});
    return true;
  });
}

void Registry::WriteBool(std::string_view name, bool value) {
  WriteInteger(name, value ? 1 : 0);
}

bool Registry::DeleteValue(std::string_view name) {
  try {
    return ChangeValue(root_, currentKey_, name,
                       [&](RegistryKey& key) { return key.DeleteValue(name); });
  } catch (const ERegistryException&) {
    return false;
  }
}

}  // namespace platform
