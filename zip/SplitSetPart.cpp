#include "zip/SplitSetPart.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/Paths.h"
#include "zip/LittleEndian.h"
#include "zip/TEndCentral.h"
#include "zip/TLFNFileStream.h"
#include "zip/ZipUtils.h"

namespace zip {

namespace {

// The first four bytes of the first part of a split or spanned set.
constexpr std::uint32_t SplitMarker = 0x08074b50;
// Reading a few bytes or the end record needs no large buffer.
constexpr std::size_t SmallBuffer = 512;

bool BeginsWithSplitMarker(const std::string& fileName) {
  try {
    TLFNFileStream file(fileName, SmallBuffer, false, fmOpenRead | fmShareDenyWrite);
    std::uint8_t start[4];
    return file.Read(start, sizeof start) == sizeof start && GetLE32(start) == SplitMarker;
  } catch (const EStreamError&) {
    return false;
  }
}

// The disk number that the file's end record gives; none without one.
std::optional<int> EndRecordDisk(const std::string& fileName) {
  try {
    TLFNFileStream file(fileName, SmallBuffer, false, fmOpenRead | fmShareDenyWrite);
    TEndCentral end;
    // An empty file counts as holding one: it holds nothing here.
    if (file.Size() == 0 || !end.FindEndRecord(file)) return std::nullopt;
    return end.ThisDiskNumber;
  } catch (const EStreamError&) {
    return std::nullopt;
  }
}

// A part file's name: the part number that its extension gives, ".zNN" in
// zip's sets and ".NNN" in this writer's.
class TPartName {
 public:
  static std::optional<TPartName> Of(const std::string& fileName) {
    const std::string extension = platform::ExtractFileExt(fileName);
    std::string_view digits = std::string_view(extension).substr(extension.empty() ? 0 : 1);
    const bool zipStyle = !digits.empty() && (digits[0] == 'z' || digits[0] == 'Z');
    if (zipStyle) digits.remove_prefix(1);
    if (digits.size() < (zipStyle ? 2u : 3u) || digits.size() > 4) return std::nullopt;
    int number = 0;
    for (const char c : digits) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number < 1) return std::nullopt;
    return TPartName(fileName, zipStyle, number);
  }

  int Number() const { return number_; }

  // The name of part n of the same set.
  std::string Part(int n) const {
    char extension[16];
    std::snprintf(extension, sizeof extension, zipStyle_ ? ".z%02d" : ".%03d", n);
    return platform::ChangeFileExt(fileName_, extension);
  }

  // The set's last part, the one that holds its end record: zip names it
  // NAME.zip, this writer gives it the highest number.
  std::string LastPart() const {
    if (zipStyle_) return platform::ChangeFileExt(fileName_, ".zip");
    int n = number_;
    while (FileIsPresent(Part(n + 1))) ++n;
    return Part(n);
  }

 private:
  TPartName(std::string fileName, bool zipStyle, int number)
      : fileName_(std::move(fileName)), zipStyle_(zipStyle), number_(number) {}

  std::string fileName_;
  bool zipStyle_;
  int number_;
};

}  // namespace

bool IsPartOfSplitSet(const std::string& fileName) {
  // Such a file is what its own end record says: a zip -s archive of one
  // part begins with the marker too.
  if (EndRecordDisk(fileName)) return false;
  if (BeginsWithSplitMarker(fileName)) return true;
  const std::optional<TPartName> name = TPartName::Of(fileName);
  if (!name) return false;
  if (name->Number() > 1 && BeginsWithSplitMarker(name->Part(1))) return true;
  // Part n is disk n - 1: a later disk holds the end record.
  const std::optional<int> lastDisk = EndRecordDisk(name->LastPart());
  return lastDisk && *lastDisk >= name->Number();
}

}  // namespace zip
