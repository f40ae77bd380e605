// Dates, comma lists and names reach these routines from files the user or
// other programs wrote (copy stamps in file names, settings, archive
// headers). Whatever they hold, reading must not crash, and what is read
// must come back the same when written and read again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/CodePages.h"
#include "platform/CommaText.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/TextUtils.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using fuzz::Check;

platform::FormatSettings Settings(std::uint8_t choice) {
  platform::FormatSettings s;  // m/d/yyyy h:nn:ss AMPM
  if (choice & 1) {
    s.ShortDateFormat = "dd/mm/yyyy";
    s.LongTimeFormat = "hh:nn:ss";
    s.DateSeparator = '.';
    s.DecimalSeparator = ',';
  }
  if (choice & 2) s.TimeSeparator = '.';
  return s;
}

void DateText(std::string_view text, const platform::FormatSettings& s) {
  platform::TDateTime value = 0;
  if (!platform::TryStrToDateTime(text, value, s)) return;
  // Written to the second and read back, the value keeps its second.
  const std::string written = platform::FormatDateTime("ddddd tt", value, s);
  const platform::TDateTime again = platform::StrToDateTime(written, s);
  Check(std::fabs(again - value) < 1.0 / 86400);
  Check(platform::FormatDateTime("ddddd tt", again, s) == written);
}

void IsoText(std::string_view text) {
  platform::TDateTime value = 0;
  try {
    value = platform::FromIsoText(text);
  } catch (const platform::EConvertError&) {
    return;
  }
  const std::string written = platform::ToIsoText(value);
  Check(platform::ToIsoText(platform::FromIsoText(written)) == written);
}

void CommaText(std::string_view text) {
  const auto items = platform::SplitCommaText(text);
  Check(platform::SplitCommaText(platform::JoinCommaText(items)) == items);
}

void Names(std::string_view text) {
  const platform::OemText oem = platform::AnsiToOem(text);
  if (oem.utf8) {
    Check(oem.bytes == text);
  } else {
    Check(platform::OemToAnsi(oem.bytes) == text);
  }
  Check(platform::OemRoundTrip(text) == text);
  // Any bytes read from a header turn into a name that goes back unchanged.
  const std::string name = platform::OemToAnsi(text);
  Check(platform::AnsiToOem(name).bytes == text);
  // Shown, any name is text on one line.
  const std::string shown = platform::PrintableText(text);
  Check(platform::IsValidUtf8(shown));
  for (const char c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    Check(byte >= 0x20 && byte != 0x7F);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      DateText(text, Settings(data[0] / 4));
      break;
    case 1:
      IsoText(text);
      break;
    case 2:
      CommaText(text);
      break;
    default:
      Names(text);
      break;
  }
  return 0;
}
