/*
 * Orders zip entry records for TSortedZip. Compare picks a field by SortMode and turns it into the
 * sign the sorted list expects, comparing text fields through CompareFoldedText.
 */
#include "zip/TSortedZip.h"

#include <limits>

#include "zip/ZipUtils.h"

namespace zip {

static unsigned char SortKey(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Only ASCII a to z fold; bytes of 128 and above compare as they are.
  if (byte >= 'a' && byte <= 'z') return static_cast<unsigned char>(byte - 'a' + 'A');
  // Listings have always ordered names with the separator as a backslash,
  // which sorts after digits and letters ("docs2/x" before "docs/x").
  if (byte == '/') return '\\';
  return byte;
}

int CompareFoldedText(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = SortKey(a[i]);
    const unsigned char y = SortKey(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // When the texts are equal up to the shorter length, the prefix sorts first, so "DOC" comes
  // before "DOCS". Names that differ only in ASCII case compare equal, so a dupIgnore list keeps
  // just one of them.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

static double SortableTime(std::uint32_t dosDateTime) {
  // A date that does not convert sorts as minus infinity, which puts it last in the newest-first
  // ByDate order.
  return DosDateTimeToDateTime(dosDateTime).value_or(-std::numeric_limits<double>::infinity());
}

static int Rate(const TZipHeaderInfo& entry) {
  return PercentOf(entry.UncompressedSize, entry.CompressedSize);
}

int TSortedZip::Compare(const TObject* key1, const TObject* key2) const {
  const auto& a = *static_cast<const TZipHeaderInfo*>(key1);
  const auto& b = *static_cast<const TZipHeaderInfo*>(key2);
  switch (SortMode) {
    case ByName:
      return CompareFoldedText(a.FullName(), b.FullName());
    case ByFileName:
      return CompareFoldedText(a.FileName(), b.FileName());
    case ByDirectoryName:
      return CompareFoldedText(a.Directory(), b.Directory());
    case ByDate:
      // A positive answer puts a after b, so the newer entry comes first.
      return SortableTime(b.DosDateTime) > SortableTime(a.DosDateTime) ? 1 : -1;
    case ByCompressedSize:
      return b.CompressedSize > a.CompressedSize ? 1 : -1;
    case ByUnCompressedSize:
      return b.UncompressedSize > a.UncompressedSize ? 1 : -1;
    case ByRate:
      return Rate(b) - Rate(a);
    case ByNone:
    default:
      // Compares the disk number first and then the offset within that disk.
      if (a.DiskNumberStart != b.DiskNumberStart) return a.DiskNumberStart - b.DiskNumberStart;
      if (a.RelativeOffset == b.RelativeOffset) return 0;
      return a.RelativeOffset > b.RelativeOffset ? 1 : -1;
  }
}

}  // namespace zip
