#pragma once

#include <cstdint>

#include "zip/TSortedObjectList.h"
#include "zip/TZipHeaderInfo.h"

namespace zip {

enum TZipSortMode : std::uint8_t {
  ByName = 0,
  ByFileName,
  ByDirectoryName,
  ByDate,
  ByCompressedSize,
  ByUnCompressedSize,
  ByRate,
  ByNone,
};

// A list of entry records kept in one of the sort orders. Names compare
// with ASCII letters folded; dates newest first; sizes largest first; rate
// least compressed first; ByNone in the entries' physical order. The modes
// that never answer "equal" (date and sizes) keep ties in the order added.
class TSortedZip : public TSortedObjectList {
 public:
  explicit TSortedZip(TDuplicates duplicates) : TSortedObjectList(duplicates) {}
  std::string ClassName() const override { return "TSortedZip"; }

  TZipSortMode SortMode = ByNone;

  int Compare(const TObject* key1, const TObject* key2) const override;

  TZipHeaderInfo* Item(std::int32_t index) const {
    return static_cast<TZipHeaderInfo*>(GetItem(index));
  }
};

// Text order of the sorted lists: a to z folded to upper case and the
// folder separator taken as a backslash, then by byte, a prefix before the
// longer text.
int CompareFoldedText(const std::string& a, const std::string& b);

}  // namespace zip
