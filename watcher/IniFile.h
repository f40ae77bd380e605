#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morlith {

// Raised when a reader is told to stop before it has read the whole file:
// what it read so far is not the file, and nothing may act on it.
class EReadStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "Reading the settings file was stopped"; }
};

// Asked now and then while a file is read; true stops the reading.
using TStopCheck = std::function<bool()>;

// A read-only profile (INI) file: "[section]" lines, "key=value" lines
// below them, blank lines and lines starting with ";" ignored. A line ends
// with LF, CR LF or a lone CR, as the editors that saved it end them. Names and
// values are trimmed of surrounding blanks, and a value wrapped in a pair of
// double quotes loses them, as the Windows profile functions read it.
//
// Sections and keys are compared exactly: on this system they name folders
// and files, which differ by case. A section that appears twice is one
// section; of a key that appears twice in a section the first one counts,
// and the others are left out. The lines under a section line that cannot
// be read belong to no section and are left out.
//
// The file is read once, when the object is made; a missing or unreadable
// file reads as empty, as a profile file that is not there does. Reading
// takes time in proportion to the file's size, however many lines one
// section holds.
class TIniFile {
 public:
  // A line the reader could not understand and left out.
  struct TLineProblem {
    int line = 0;      // counted from 1
    std::string text;  // the line as it stands, trimmed
    std::string why;
  };

  // Raises EReadStopped when stopped, given, says so while the file is read.
  explicit TIniFile(std::string fileName, const TStopCheck& stopped = {});

  // Parses profile text directly (the file name stays empty).
  static TIniFile FromText(std::string_view text);

  const std::string& FileName() const { return fileName_; }

  // Section names in the order they first appear.
  std::vector<std::string> ReadSections() const;
  // Keys of one section in the order they first appear; none when the
  // section is missing.
  std::vector<std::string> ReadSection(std::string_view section) const;
  bool SectionExists(std::string_view section) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // The line a key was read from; 0 when the section has no such key.
  int LineOf(std::string_view section, std::string_view key) const;
  // The line a section first appears on; 0 when there is no such section.
  int SectionLine(std::string_view section) const;
  // The lines left out, in file order.
  const std::vector<TLineProblem>& Problems() const { return problems_; }
  // The [folder] lines with text after their "]", in file order: the text
  // is not read, the section is the text between the brackets.
  const std::vector<TLineProblem>& Dropped() const { return dropped_; }

 private:
  TIniFile() = default;
  void Parse(std::string_view text, const TStopCheck& stopped);

  struct Entry {
    std::string key;
    std::string value;
    int line = 0;
  };
  // Looks names up by a string_view without making a string of it.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>{}(name);
    }
  };
  using NameIndex = std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>>;
  struct Section {
    std::string name;
    std::vector<Entry> entries;
    NameIndex keys;  // the index in entries of each key
    int line = 0;
  };
  const Section* Find(std::string_view section) const;
  const Entry* Find(std::string_view section, std::string_view key) const;
  // The index of a section, added (from line) when it is new.
  std::size_t IndexOf(std::string_view section, int line);

  std::string fileName_;
  std::vector<Section> sections_;
  NameIndex sectionIndex_;  // the index in sections_ of each section
  std::vector<TLineProblem> problems_;
  std::vector<TLineProblem> dropped_;
};

}  // namespace morlith
