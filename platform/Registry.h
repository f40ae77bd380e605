#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class RootKey { LocalMachine, ClassesRoot };

// The registry as the suite uses it, kept in one text file of typed values
// in the .reg export form:
//
//   [HKEY_LOCAL_MACHINE\Software\Ostrel Software\Ostrel Harnet]
//   "Last Job"="None"
//   "Log Level"=dword:00000003
//
// Every write takes an flock on a separate lock file, re-reads the store and
// replaces the file atomically, so several programs may write at once
// without losing each other's values. Reads see the file as it is on disk.
// Key names use "\" as in Windows and are always taken from the root; a
// leading or trailing "\" is optional. Key and value names compare without
// regard to ASCII case, as Windows does. With no key open, values belong to
// the root key.
class Registry {
 public:
  explicit Registry(RootKey root = RootKey::LocalMachine);
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Opens key (relative to the root), creating it when canCreate; false
  // when it does not exist and may not be created, or the store fails.
  bool OpenKey(std::string_view key, bool canCreate);
  void CloseKey();
  bool KeyExists(std::string_view key);
  // Creates key and its missing parents (true when it exists already);
  // raises ERegistryException when the store cannot be written.
  bool CreateKey(std::string_view key);
  // Deletes the key with its values and sub-keys; false when it does not
  // exist or the store cannot be written.
  bool DeleteKey(std::string_view key);

  // Values of the open key. Reading a value of the wrong type raises
  // ERegistryException; a missing string reads as "", a missing integer
  // raises; an unreadable store raises. Writes raise ERegistryException when
  // the store cannot be written or the open key was deleted meanwhile.
  // ValueExists and DeleteValue answer false on failure.
  bool ValueExists(std::string_view name);
  std::string ReadString(std::string_view name);
  std::int32_t ReadInteger(std::string_view name);
  bool ReadBool(std::string_view name);  // any non-zero number is true
  void WriteString(std::string_view name, std::string_view value);
  void WriteInteger(std::string_view name, std::int32_t value);
  void WriteBool(std::string_view name, bool value);  // 1 or 0
  bool DeleteValue(std::string_view name);

  std::string CurrentPath() const { return currentKey_; }

 private:
  RootKey root_;
  std::string currentKey_;
  bool open_ = false;
};

// When the store file holds what the suite cannot read (another encoding,
// binary data), the registry leaves the file as it is and never writes it:
// the keys and values of this process are kept in memory, from an empty
// store, until it ends. This answers why, as the store's error words it
// ("Cannot read the registry store PATH: ..."); nothing while the file can
// be read or does not exist.
std::optional<std::string> UnreadableRegistryStore();

// Where the store lives: $HARNET_REGISTRY when set, else
// $XDG_CONFIG_HOME/ostrel-harnet/registry.reg (~/.config/... by default).
std::filesystem::path RegistryStorePath();

// The Run key value that starts the scheduler at log-on. Writing it under
// HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run also
// writes (or, when emptied or deleted, removes) the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/ostrel-scheduler.desktop.
std::filesystem::path AutostartEntryPath();

}  // namespace platform
