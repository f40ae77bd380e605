/*
 * Implements the ITRecorder methods shared by both recording servers, and the printing of wizard
 * arguments. Each method returns E_POINTER when its out pointer is null, then does its work inside
 * SafeCall, which returns an HRESULT. The Record overloads render one argument through Describe
 * and print it as a flushed RECORD line. RecordContext prints a fixed moment in the date format in
 * force and asks a question through the UI hook.
 */
#include "TRecorder.h"

#include <cstdio>
#include <vector>

#include "core/Ids.h"
#include "platform/DateTime.h"
#include "platform/Shell.h"
#include "platform/UiHook.h"

namespace recorder {
namespace {

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// Empty gives "empty", booleans "bool(...)", other scalars quoted text. Arrays list their bounds
// and elements recursively, so two strings from lower bound 1 print array[1..2]("a","b").
std::string Describe(const platform::VARIANT& value) {
  if (value.IsEmpty()) return "empty";
  if (value.vt() == platform::VT_BOOL) return "bool(" + value.ToString() + ")";
  if (!value.IsArray()) return Quoted(value.ToString());
  std::string text =
      "array[" + std::to_string(value.LowBound()) + ".." + std::to_string(value.HighBound()) + "](";
  for (std::int32_t i = value.LowBound(); i <= value.HighBound(); ++i) {
    if (i != value.LowBound()) text += ",";
    text += Describe(value.Element(i));
  }
  return text + ")";
}

void Print(const std::string& line) {
  std::printf("RECORD %s\n", line.c_str());
  // Flushed on every line, so RECORD lines keep their order relative to the host's own output.
  std::fflush(stdout);
}

}  // namespace

platform::HRESULT MakeIds(std::int32_t count, platform::VARIANT* ids) noexcept {
  if (!ids) return platform::E_POINTER;
  return platform::SafeCall([&] {
    std::vector<platform::VARIANT> made;
    // A count of zero or less makes no ids and yields an empty array.
    for (std::int32_t i = 0; i < count; ++i)
      made.push_back(platform::VARIANT::FromString(core::GenerateId()));
    *ids = platform::VARIANT::ArrayOf(std::move(made));
    return platform::S_OK;
  });
}

platform::HRESULT Ask(platform::LPSTR text, std::int32_t* answer) noexcept {
  // Both pointers are checked; a null text returns E_POINTER before any prompt is shown.
  if (!answer || !text) return platform::E_POINTER;
  return platform::SafeCall([&] {
    *answer =
        platform::Ui().MessageBox(text, "Recorder", platform::MB_YESNO | platform::MB_ICONQUESTION);
    return platform::S_OK;
  });
}

platform::HRESULT ProgramFolder(platform::VARIANT* folder) noexcept {
  if (!folder) return platform::E_POINTER;
  return platform::SafeCall([&] {
    *folder = platform::VARIANT::FromString(platform::ProgramFolder().string());
    return platform::S_OK;
  });
}

platform::HRESULT FormatDateTime(double value, platform::VARIANT* text) noexcept {
  if (!text) return platform::E_POINTER;
  return platform::SafeCall([&] {
    *text = platform::VARIANT::FromString(platform::DateTimeToStr(value));
    return platform::S_OK;
  });
}

platform::HRESULT Fail(platform::LPSTR message) noexcept {
  return platform::SafeCall(
      [&]() -> platform::HRESULT { throw platform::Exception(message ? message : ""); },
      platform::E_FAIL);
}

void Record(const std::string& name, const platform::VARIANT& value) {
  Print(name + "=" + Describe(value));
}

void Record(const std::string& name, platform::VARIANT_BOOL value) {
  // The raw value is printed with its truth reading: -1 prints "-1 true", 0 prints "0 false".
  Print(name + "=" + std::to_string(value) + (platform::IsTrue(value) ? " true" : " false"));
}

void Record(const std::string& name, platform::LPSTR value) {
  Print(name + "=" + (value ? Quoted(value) : std::string("null")));
}

void RecordContext() {
  // A fixed moment, so that only the format varies.
  Print("DateTime=" + platform::DateTimeToStr(platform::EncodeDate(2026, 12, 12) +
                                              platform::EncodeTime(17, 21, 0)));
  const int answer = platform::Ui().MessageBox("Recorded the call. Go on?", "Recorder",
                                               platform::MB_YESNO | platform::MB_ICONQUESTION);
  // The answer is printed as the number MessageBox returned, whether from a person or from the
  // hook.
  Print("Answer=" + std::to_string(answer));
}

}  // namespace recorder
