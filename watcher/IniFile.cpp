#include "watcher/IniFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <utility>

#include "watcher/ChangeNotification.h"

namespace morlith {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    return value.substr(1, value.size() - 2);
  return value;
}

void StopIfAsked(const TStopCheck& stopped) {
  if (stopped && stopped()) throw EReadStopped();
}

// Read piece by piece, so that a large file, or one on a slow disk, can be
// left when the program is told to end.
std::string ReadWholeFile(const std::string& fileName, const TStopCheck& stopped) {
  const TFileDescriptor file(open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.Valid()) return {};
  std::string text;
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    StopIfAsked(stopped);
    const ssize_t count = read(file.Get(), buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(count));
  }
  return text;
}

// Takes the next line off text: up to LF, CR LF or a lone CR, without it.
std::string_view TakeLine(std::string_view& text) {
  const std::size_t end = text.find_first_of("\r\n");
  if (end == std::string_view::npos) return std::exchange(text, {});
  const std::string_view line = text.substr(0, end);
  const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
  text.remove_prefix(end + (crlf ? 2 : 1));
  return line;
}

// How many lines are read between two looks at the stop check.
constexpr int kLinesBetweenChecks = 4096;

}  // namespace

TIniFile::TIniFile(std::string fileName, const TStopCheck& stopped)
    : fileName_(std::move(fileName)) {
  Parse(ReadWholeFile(fileName_, stopped), stopped);
}

TIniFile TIniFile::FromText(std::string_view text) {
  TIniFile ini;
  ini.Parse(text, {});
  return ini;
}

void TIniFile::Parse(std::string_view text, const TStopCheck& stopped) {
  // An editor may have saved the file with a byte order mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t current = std::string::npos;  // no section yet
  // Why a line has no section: none came yet, or the last [folder] line
  // could not be read, and its lines are not the folder's above it.
  const char* noSection = "a file before any [folder] line";
  int number = 0;
  while (!text.empty()) {
    const std::string_view line = Trim(TakeLine(text));
    if (++number % kLinesBetweenChecks == 0) StopIfAsked(stopped);
    auto leftOut = [&](std::string why) {
      problems_.push_back({number, std::string(line), std::move(why)});
    };
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) {
        leftOut("a [folder] line without its \"]\"");
        current = std::string::npos;
        noSection = "a file under a [folder] line that cannot be understood";
        continue;
      }
      // An index, not a pointer: adding a section may move the others.
      current = IndexOf(Trim(line.substr(1, close - 1)), number);
      // The section stands as the brackets hold it, as the profile
      // functions read it; what follows is named, not lost without a word.
      if (!Trim(line.substr(close + 1)).empty())
        dropped_.push_back({number, std::string(line), "the text after the \"]\" is not read"});
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      leftOut("neither a [folder] line nor a name=value line");
      continue;
    }
    if (current == std::string::npos) {
      leftOut(noSection);
      continue;
    }
    const std::string_view key = Trim(line.substr(0, equals));
    if (key.empty()) {
      leftOut("no file name before the \"=\"");
      continue;
    }
    Section& found = sections_[current];
    const auto [known, added] = found.keys.try_emplace(std::string(key), found.entries.size());
    if (!added) {
      leftOut("the file is named on line " + std::to_string(found.entries[known->second].line) +
              " already: only that line is used");
      continue;
    }
    found.entries.push_back(
        {std::string(key), std::string(Unquote(Trim(line.substr(equals + 1)))), number});
  }
}

const TIniFile::Section* TIniFile::Find(std::string_view section) const {
  const auto found = sectionIndex_.find(section);
  return found == sectionIndex_.end() ? nullptr : &sections_[found->second];
}

const TIniFile::Entry* TIniFile::Find(std::string_view section, std::string_view key) const {
  const Section* found = Find(section);
  if (!found) return nullptr;
  const auto entry = found->keys.find(key);
  return entry == found->keys.end() ? nullptr : &found->entries[entry->second];
}

std::size_t TIniFile::IndexOf(std::string_view section, int line) {
  const auto [found, added] = sectionIndex_.try_emplace(std::string(section), sections_.size());
  if (added) sections_.push_back({std::string(section), {}, {}, line});
  return found->second;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (const Section& section : sections_) names.push_back(section.name);
  return names;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  if (const Section* found = Find(section)) {
    for (const Entry& entry : found->entries) keys.push_back(entry.key);
  }
  return keys;
}

int TIniFile::LineOf(std::string_view section, std::string_view key) const {
  const Entry* found = Find(section, key);
  return found ? found->line : 0;
}

int TIniFile::SectionLine(std::string_view section) const {
  const Section* found = Find(section);
  return found ? found->line : 0;
}

bool TIniFile::SectionExists(std::string_view section) const {
  return Find(section) != nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
  const Entry* found = Find(section, key);
  return std::string(found ? std::string_view(found->value) : defaultValue);
}

}  // namespace morlith
