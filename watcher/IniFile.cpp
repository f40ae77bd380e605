#include "watcher/IniFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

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

std::string ReadWholeFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {
  Parse(ReadWholeFile(fileName_));
}

TIniFile TIniFile::FromText(std::string_view text) {
  TIniFile ini;
  ini.Parse(text);
  return ini;
}

void TIniFile::Parse(std::string_view text) {
  // An editor may have saved the file with a byte order mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t current = std::string::npos;  // no section yet
  // Why a line has no section: none came yet, or the last [folder] line
  // could not be read, and its lines are not the folder's above it.
  const char* noSection = "a file before any [folder] line";
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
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
    std::vector<Entry>& entries = sections_[current].entries;
    const auto known = std::find_if(entries.begin(), entries.end(),
                                    [&](const Entry& entry) { return entry.key == key; });
    if (known != entries.end()) {
      leftOut("the file is named on line " + std::to_string(known->line) +
              " already: only that line is used");
      continue;
    }
    entries.push_back(
        {std::string(key), std::string(Unquote(Trim(line.substr(equals + 1)))), number});
  }
}

const TIniFile::Section* TIniFile::Find(std::string_view section) const {
  for (const Section& candidate : sections_) {
    if (candidate.name == section) return &candidate;
  }
  return nullptr;
}

std::size_t TIniFile::IndexOf(std::string_view section, int line) {
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    if (sections_[i].name == section) return i;
  }
  sections_.push_back({std::string(section), {}, line});
  return sections_.size() - 1;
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
  if (const Section* found = Find(section)) {
    for (const Entry& entry : found->entries) {
      if (entry.key == key) return entry.line;
    }
  }
  return 0;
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
  if (const Section* found = Find(section)) {
    for (const Entry& entry : found->entries) {
      if (entry.key == key) return entry.value;
    }
  }
  return std::string(defaultValue);
}

}  // namespace morlith
