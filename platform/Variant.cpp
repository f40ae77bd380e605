/*
 * Builds variants through factory functions that set the kind and its one payload. They are read
 * back through accessors that first check the kind and raise EOleSysError: DISP_E_TYPEMISMATCH for
 * a wrong kind, DISP_E_BADINDEX for an index outside an array.
 */
#include "platform/Variant.h"

#include "platform/ComTypes.h"

namespace platform {
namespace {

// [[noreturn]] lets ToString's default case end the switch without a return.
[[noreturn]] void RaiseInvalidConversion() {
  throw EOleSysError("Invalid variant type conversion", DISP_E_TYPEMISMATCH);
}

}  // namespace

VARIANT VARIANT::FromString(std::string text) {
  VARIANT value;
  value.vt_ = VT_BSTR;
  value.text_ = std::move(text);
  return value;
}

VARIANT VARIANT::FromBool(bool flag) {
  VARIANT value;
  value.vt_ = VT_BOOL;
  value.bool_ = flag;
  return value;
}

VARIANT VARIANT::ArrayOf(std::vector<VARIANT> elements, std::int32_t lowBound) {
  VARIANT value;
  value.vt_ = static_cast<VARTYPE>(VT_ARRAY | VT_VARIANT);
  value.elements_ = std::move(elements);
  value.lowBound_ = lowBound;
  return value;
}

std::string VARIANT::ToString() const {
  switch (vt_) {
    case VT_EMPTY:
      return "";
    case VT_BSTR:
      return text_;
    case VT_BOOL:
      return bool_ ? "True" : "False";
    default:
      RaiseInvalidConversion();
  }
}

std::int32_t VARIANT::LowBound() const {
  if (!IsArray()) throw EOleSysError("Variant is not an array", DISP_E_TYPEMISMATCH);
  return lowBound_;
}

std::int32_t VARIANT::HighBound() const {
  if (!IsArray()) throw EOleSysError("Variant is not an array", DISP_E_TYPEMISMATCH);
  // The sum is taken in 64 bits: low bound 5 with 3 elements gives 7, and low bound 0 with none
  // gives -1.
  return static_cast<std::int32_t>(lowBound_ + static_cast<std::int64_t>(elements_.size()) - 1);
}

const VARIANT& VARIANT::Element(std::int32_t index) const {
  if (!IsArray()) throw EOleSysError("Variant is not an array", DISP_E_TYPEMISMATCH);
  // This is also 64-bit, so a far negative index cannot overflow. Low bound 1, index 3 and 3
  // elements give offset 2, the last element.
  const std::int64_t offset = static_cast<std::int64_t>(index) - lowBound_;
  if (offset < 0 || offset >= static_cast<std::int64_t>(elements_.size()))
    throw EOleSysError("Variant array index out of bounds", DISP_E_BADINDEX);
  return elements_[static_cast<size_t>(offset)];
}

}  // namespace platform
