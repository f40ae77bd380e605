#include "platform/RegistryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

#include "platform/AtomicFile.h"
#include "platform/Exception.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr char kSeparatorInSortKey = '\x01';  // sorts below every printable character

char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = FoldAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Quotes text for a name or string value: backslash and double quote are
// escaped as .reg files do; control characters become \xHH so that every
// value stays on one line.
std::string Quote(std::string_view text) {
  std::string result = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      result += '\\';
      result += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      result += escaped;
    } else {
      result += c;
    }
  }
  result += '"';
  return result;
}

// Reads a quoted text that starts at text[0]; answers the text and moves
// text past the closing quote. A backslash before anything but \, " or xHH
// stands for itself, as in hand-written files with Windows paths.
std::optional<std::string> Unquote(std::string_view& text) {
  if (text.empty() || text.front() != '"') return std::nullopt;
  std::string result;
  for (size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      text.remove_prefix(i + 1);
      return result;
    }
    if (c == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == '\\' || next == '"') {
        result += next;
        ++i;
        continue;
      }
      if (next == 'x' && i + 3 < text.size() && HexDigit(text[i + 2]) >= 0 &&
          HexDigit(text[i + 3]) >= 0) {
        result += static_cast<char>(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
        i += 3;
        continue;
      }
    }
    result += c;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> ParseDword(std::string_view data) {
  constexpr std::string_view prefix = "dword:";
  if (data.size() <= prefix.size() || data.size() > prefix.size() + 8 ||
      !SameName(data.substr(0, prefix.size()), prefix))
    return std::nullopt;
  std::uint32_t number = 0;
  for (const char c : data.substr(prefix.size())) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    number = number * 16 + static_cast<std::uint32_t>(digit);
  }
  return number;
}

// Parses `"name"=data` or `@=data`; data is everything after "=".
std::optional<RegistryValue> ParseValueHead(std::string_view line, std::string_view& data) {
  RegistryValue value;
  if (!line.empty() && line.front() == '@') {
    line.remove_prefix(1);
  } else {
    auto name = Unquote(line);
    if (!name) return std::nullopt;
    value.name = std::move(*name);
  }
  line = Trim(line);
  if (line.empty() || line.front() != '=') return std::nullopt;
  data = Trim(line.substr(1));
  return value;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

[[noreturn]] void RaiseStoreError(const std::string& what, const fs::path& path, int error) {
  throw ERegistryException(what + " " + path.string() + ": " + std::strerror(error));
}

}  // namespace

RegistryValue* RegistryKey::FindValue(std::string_view name) {
  for (auto& value : values)
    if (value.kind != RegistryValue::Kind::Line && SameName(value.name, name)) return &value;
  return nullptr;
}

void RegistryKey::SetValue(RegistryValue value) {
  if (RegistryValue* existing = FindValue(value.name)) {
    // The name keeps the spelling it was first written with, as in Windows.
    value.name = existing->name;
    *existing = std::move(value);
  } else {
    values.push_back(std::move(value));
  }
}

bool RegistryKey::DeleteValue(std::string_view name) {
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (it->kind != RegistryValue::Kind::Line && SameName(it->name, name)) {
      values.erase(it);
      return true;
    }
  }
  return false;
}

std::string RegistryStore::NormalizePath(std::string_view path) {
  std::string result;
  while (!path.empty()) {
    const size_t end = path.find('\\');
    const std::string_view part = path.substr(0, end);
    if (!part.empty()) {
      if (!result.empty()) result += '\\';
      result += part;
    }
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return result;
}

std::string RegistryStore::SortKey(std::string_view path) {
  std::string key(path);
  for (char& c : key) c = c == '\\' ? kSeparatorInSortKey : FoldAscii(c);
  return key;
}

RegistryKey* RegistryStore::FindKey(std::string_view path) {
  const auto it = keys_.find(SortKey(NormalizePath(path)));
  return it == keys_.end() ? nullptr : &it->second;
}

RegistryKey& RegistryStore::CreateKey(std::string_view path) {
  const std::string normalized = NormalizePath(path);
  if (normalized.empty()) throw ERegistryException("empty key name");
  for (const char c : normalized) {
    if (static_cast<unsigned char>(c) < 0x20) throw ERegistryException("invalid key name");
  }
  // Parents first, so that every key below the root exists as its own entry
  // and KeyExists sees it; the root itself is implied and gets an entry only
  // when it is the key asked for.
  RegistryKey* key = nullptr;
  size_t end = normalized.find('\\');
  if (end != std::string::npos) end = normalized.find('\\', end + 1);
  for (;;) {
    const std::string prefix = normalized.substr(0, end);
    auto [it, created] = keys_.try_emplace(SortKey(prefix));
    if (created) it->second.path = prefix;
    key = &it->second;
    if (end == std::string::npos) break;
    end = normalized.find('\\', end + 1);
  }
  return *key;
}

bool RegistryStore::DeleteKey(std::string_view path) {
  const std::string key = SortKey(NormalizePath(path));
  if (key.empty()) return false;
  const std::string below = key + kSeparatorInSortKey;
  auto first = keys_.lower_bound(key);
  auto last = first;
  while (last != keys_.end() &&
         (last->first == key || last->first.compare(0, below.size(), below) == 0))
    ++last;
  if (first == last) return false;
  // The lines that followed the deleted keys are not theirs: they stay
  // where they stood, after the key before them.
  std::vector<std::string>& before =
      first == keys_.begin() ? preamble_ : std::prev(first)->second.linesAfter;
  for (auto it = first; it != last; ++it)
    before.insert(before.end(), it->second.linesAfter.begin(), it->second.linesAfter.end());
  keys_.erase(first, last);
  return true;
}

std::vector<std::string> RegistryStore::SubKeyNames(std::string_view path) const {
  const std::string below = SortKey(NormalizePath(path)) + kSeparatorInSortKey;
  std::vector<std::string> names;
  for (auto it = keys_.lower_bound(below);
       it != keys_.end() && it->first.compare(0, below.size(), below) == 0; ++it) {
    const std::string_view rest = std::string_view(it->second.path).substr(below.size());
    if (rest.find('\\') == std::string_view::npos) names.emplace_back(rest);
  }
  return names;
}

namespace {

// The key that a key line names, made in store; null when the store cannot
// use the line. "[-key]" asks an importer to delete the key, which is not
// ours to do; text after the "]", or none at all, leaves the name in doubt;
// and a name with control characters is no key name.
RegistryKey* CreateKeyOfLine(RegistryStore& store, std::string_view line) {
  if (line.size() < 3 || line.front() != '[' || line.back() != ']') return nullptr;
  const std::string path = RegistryStore::NormalizePath(line.substr(1, line.size() - 2));
  if (path.empty() || path.front() == '-') return nullptr;
  try {
    return &store.CreateKey(path);
  } catch (const ERegistryException&) {
    return nullptr;
  }
}

}  // namespace

RegistryStore RegistryStore::Parse(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  RegistryStore store;
  RegistryKey* current = nullptr;
  // Where the lines go while they stand under a key line that cannot be
  // used: they belong to no key, and least of all to the one above.
  std::vector<std::string>* unusable = nullptr;
  const auto lines = SplitLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = Trim(lines[i]);
    if (line.empty()) continue;
    if (!current && (line == kHeader || line == "REGEDIT4")) continue;

    if (line.front() == '[') {
      if (RegistryKey* key = CreateKeyOfLine(store, line)) {
        current = key;
        unusable = nullptr;
        continue;
      }
      unusable = current ? &current->linesAfter : &store.preamble_;
    }
    if (unusable) {
      unusable->emplace_back(lines[i]);
      continue;
    }
    if (current) {
      std::string_view data;
      if (auto value = ParseValueHead(line, data)) {
        std::string_view rest = data;
        if (auto quoted = Unquote(rest); quoted && Trim(rest).empty()) {
          value->text = std::move(*quoted);
        } else if (auto number = ParseDword(data)) {
          value->kind = RegistryValue::Kind::Number;
          value->number = *number;
        } else {
          // Binary and other kinds may go on over lines that end in "\".
          value->kind = RegistryValue::Kind::Other;
          value->text = data;
          // A blank line always ends it: one separates the keys we write.
          while (!value->text.empty() && value->text.back() == '\\' && i + 1 < lines.size() &&
                 !Trim(lines[i + 1]).empty())
            value->text.append("\n").append(lines[++i]);
        }
        current->SetValue(std::move(*value));
        continue;
      }
      current->values.push_back({{}, RegistryValue::Kind::Line, std::string(lines[i]), 0});
    } else {
      store.preamble_.emplace_back(lines[i]);
    }
  }
  return store;
}

std::string RegistryStore::Serialize() const {
  std::string text(kHeader);
  text += "\n\n";
  for (const auto& line : preamble_) text.append(line).append("\n");
  if (!preamble_.empty()) text += "\n";
  for (const auto& [sortKey, key] : keys_) {
    text.append("[").append(key.path).append("]\n");
    for (const auto& value : key.values) {
      if (value.kind == RegistryValue::Kind::Line) {
        text.append(value.text).append("\n");
        continue;
      }
      text += value.name.empty() ? std::string("@") : Quote(value.name);
      text += '=';
      switch (value.kind) {
        case RegistryValue::Kind::String:
          text += Quote(value.text);
          break;
        case RegistryValue::Kind::Number: {
          char number[16];
          std::snprintf(number, sizeof number, "dword:%08x", value.number);
          text += number;
          break;
        }
        case RegistryValue::Kind::Other:
        case RegistryValue::Kind::Line:
          text += value.text;
          break;
      }
      text += '\n';
    }
    text += '\n';
    if (key.linesAfter.empty()) continue;
    for (const auto& line : key.linesAfter) text.append(line).append("\n");
    text += '\n';
  }
  return text;
}

namespace {

// Whether a line has a place in a .reg file: a comment, a key line, a value,
// or the next line of a value that goes on.
bool IsRegLine(std::string_view line) {
  return line.front() == ';' || line.front() == '[' || line.front() == '"' || line.front() == '@';
}

// Why text cannot be the store's contents; nothing when it can. Another
// encoding shows in its byte-order mark or in bytes of value zero, which no
// 8-bit text holds and the suite never writes. A text that holds a key, or
// the .reg header, is read; so is an empty one, where the store starts
// afresh.
std::optional<std::string> UnreadableReason(std::string_view text, const RegistryStore& store) {
  using namespace std::string_view_literals;
  if (text.starts_with("\xFF\xFE\0\0"sv) || text.starts_with("\0\0\xFE\xFF"sv))
    return "it is saved as UTF-32 text, and the store is read only as UTF-8 text";
  if (text.starts_with("\xFF\xFE"sv) || text.starts_with("\xFE\xFF"sv))
    return "it is saved as UTF-16 text, and the store is read only as UTF-8 text";
  if (text.find('\0') != std::string_view::npos)
    return "it holds bytes of value zero: it is binary data or UTF-16 text, and the store is "
           "read only as UTF-8 text";
  if (store.HasKeys()) return std::nullopt;
  size_t firstStrayLine = 0;
  bool continued = false;
  const auto lines = SplitLines(text.substr(text.starts_with("\xEF\xBB\xBF"sv) ? 3 : 0));
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = Trim(lines[i]);
    if (line == kHeader || line == "REGEDIT4") return std::nullopt;
    if (!line.empty() && !continued && !IsRegLine(line) && firstStrayLine == 0)
      firstStrayLine = i + 1;
    continued = !line.empty() && line.back() == '\\';
  }
  if (firstStrayLine == 0) return std::nullopt;
  return "it holds no key, and its line " + std::to_string(firstStrayLine) +
         " is not in the .reg form";
}

}  // namespace

RegistryStore ReadRegistryStore(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return RegistryStore();
    RaiseStoreError("Cannot read the registry store", path, errno);
  }
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      RaiseStoreError("Cannot read the registry store", path, error);
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  RegistryStore store = RegistryStore::Parse(text);
  if (auto reason = UnreadableReason(text, store))
    throw EUnreadableRegistryStore("Cannot read the registry store " + path.string() + ": " +
                                   *reason);
  return store;
}

RegistryTransaction::RegistryTransaction(fs::path path) {
  // A store reached through a symbolic link is written where the link
  // points, so the link stays and its target never goes stale; its lock
  // sits beside it, where every writer finds it whichever name it uses.
  try {
    path_ = FollowLinks(path);
  } catch (const EInOutError& error) {
    throw ERegistryException(error.Message());
  }
  const fs::path lockPath = path_.string() + ".lock";
  try {
    CreateFolders(path_.parent_path(), 0700);
  } catch (const EInOutError& error) {
    throw ERegistryException(error.Message());
  }
  lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd_ < 0) RaiseStoreError("Cannot open the registry lock", lockPath, errno);
  while (::flock(lockFd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(lockFd_);
    RaiseStoreError("Cannot lock the registry store", lockPath, error);
  }
  // Only now is the store read: what another program committed while we
  // waited for the lock is part of what we write back.
  try {
    store_ = ReadRegistryStore(path_);
  } catch (...) {
    ::close(lockFd_);
    throw;
  }
}

RegistryTransaction::~RegistryTransaction() {
  ::close(lockFd_);
}

void RegistryTransaction::Commit() {
  // Holding the lock, no other writer can be half-way: any temporary file
  // left is from a writer that died.
  RemoveStaleTemporaries(path_);
  try {
    WriteFileAtomically(path_, store_.Serialize(), 0600);
  } catch (const EInOutError& error) {
    throw ERegistryException(error.Message());
  }
}

}  // namespace platform
