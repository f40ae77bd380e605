#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The kinds of value a VARIANT holds here, numbered as the object model
// numbers them. An array is VT_ARRAY | VT_VARIANT.
enum VARTYPE : std::uint16_t {
  VT_EMPTY = 0,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_ARRAY = 0x2000,
};

// A value of an interface call: empty, a string (UTF-8), a boolean, or a
// one-dimensional array of variants with its own lower bound. Arrays keep
// their bounds, since callers read them from the low to the high bound.
class VARIANT {
 public:
  VARIANT() = default;  // empty

  static VARIANT FromString(std::string text);
  static VARIANT FromBool(bool value);
  // An array of elements whose first index is lowBound.
  static VARIANT ArrayOf(std::vector<VARIANT> elements, std::int32_t lowBound = 0);

  VARTYPE vt() const { return vt_; }
  bool IsEmpty() const { return vt_ == VT_EMPTY; }
  bool IsArray() const { return vt_ == (VT_ARRAY | VT_VARIANT); }

  // The usual conversion to text: empty is "", a boolean "True" or "False".
  // An array raises EOleSysError.
  std::string ToString() const;

  // Bounds and elements of an array; EOleSysError for another kind or an
  // index outside the bounds. An array without elements has a high bound
  // one below its low bound.
  std::int32_t LowBound() const;
  std::int32_t HighBound() const;
  const VARIANT& Element(std::int32_t index) const;

  friend bool operator==(const VARIANT&, const VARIANT&) = default;

 private:
  VARTYPE vt_ = VT_EMPTY;
  std::string text_;
  bool bool_ = false;
  std::vector<VARIANT> elements_;
  std::int32_t lowBound_ = 0;
};

}  // namespace platform
