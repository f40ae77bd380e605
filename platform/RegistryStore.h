#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"

namespace platform {

// One value of a key. Values of a kind the suite does not use (hex:...)
// are kept as their text so that rewriting the file does not lose them, and
// so are comments and lines not understood, in their place among the values.
struct RegistryValue {
  enum class Kind { String, Number, Other, Line };
  std::string name;  // "" is the key's default value, written "@"
  Kind kind = Kind::String;
  std::string text;  // String: the text; Other: everything after "="; Line: the line
  std::uint32_t number = 0;
};

struct RegistryKey {
  std::string path;                   // full path with its root, e.g. "HKEY_LOCAL_MACHINE\Software"
  std::vector<RegistryValue> values;  // in file order, with Line entries
  // Key lines that the store cannot use ("[-key]", a comment after the
  // "]", a name with control characters, no "]"), each with the lines
  // below it up to the next key, as they followed this key in the file.
  // They are written back after the key's values and are never read as
  // values of any key.
  std::vector<std::string> linesAfter;

  RegistryValue* FindValue(std::string_view name);
  // Replaces the value of the same name, or appends it.
  void SetValue(RegistryValue value);
  bool DeleteValue(std::string_view name);
};

// The registry store's contents: keys with their values, in the .reg export
// form. Key and value names compare without regard to ASCII case.
class RegistryStore {
 public:
  static RegistryStore Parse(std::string_view text);
  std::string Serialize() const;

  RegistryKey* FindKey(std::string_view path);
  // Creates path and its missing parents below the root (the first
  // component); answers the key.
  RegistryKey& CreateKey(std::string_view path);
  // Deletes path with all keys below it; false when it does not exist.
  bool DeleteKey(std::string_view path);
  // The names of the keys directly below path, in the store's order.
  std::vector<std::string> SubKeyNames(std::string_view path) const;

  bool HasKeys() const { return !keys_.empty(); }

  // "a\\b\\" and "\a\b" both become "a\b".
  static std::string NormalizePath(std::string_view path);

 private:
  static std::string SortKey(std::string_view path);

  std::vector<std::string> preamble_;        // lines before the first key
  std::map<std::string, RegistryKey> keys_;  // by SortKey, so that parents precede children
};

// The store file holds what the suite cannot read as text in the .reg
// form: text in another encoding, binary data, or text that holds no key
// and is not .reg text. Such a file is left as it is and never written.
class EUnreadableRegistryStore : public ERegistryException {
 public:
  using ERegistryException::ERegistryException;
};

// Reads the store file as it is on disk; a missing file is an empty store.
// Raises EUnreadableRegistryStore when it holds what the suite cannot read,
// and ERegistryException when it cannot be read at all.
RegistryStore ReadRegistryStore(const std::filesystem::path& path);

// A change of the store file: takes an exclusive flock on the lock file
// beside it (path + ".lock"), then reads the store afresh, so that values
// that other programs wrote meanwhile are kept. Commit replaces the file
// atomically with mode 0600. The lock is held until the object goes.
class RegistryTransaction {
 public:
  explicit RegistryTransaction(std::filesystem::path path);
  ~RegistryTransaction();
  RegistryTransaction(const RegistryTransaction&) = delete;
  RegistryTransaction& operator=(const RegistryTransaction&) = delete;

  RegistryStore& Store() { return store_; }
  void Commit();

 private:
  std::filesystem::path path_;
  int lockFd_ = -1;
  RegistryStore store_;
};

}  // namespace platform
