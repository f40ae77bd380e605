#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morlith {

// A read-only profile (INI) file: "[section]" lines, "key=value" lines
// below them, blank lines and lines starting with ";" ignored. Names and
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
// file reads as empty, as a profile file that is not there does.
class TIniFile {
 public:
  // A line the reader could not understand and left out.
  struct TLineProblem {
    int line = 0;      // counted from 1
    std::string text;  // the line as it stands, trimmed
    std::string why;
  };

  explicit TIniFile(std::string fileName);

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

 private:
  TIniFile() = default;
  void Parse(std::string_view text);

  struct Entry {
    std::string key;
    std::string value;
    int line = 0;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
    int line = 0;
  };
  const Section* Find(std::string_view section) const;
  // The index of a section, added (from line) when it is new.
  std::size_t IndexOf(std::string_view section, int line);

  std::string fileName_;
  std::vector<Section> sections_;
  std::vector<TLineProblem> problems_;
};

}  // namespace morlith
