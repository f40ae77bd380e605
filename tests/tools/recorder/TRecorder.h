#pragma once

#include <string>

#include "ITRecorder.h"
#include "platform/WizardInterfaces.h"

namespace recorder {

// What both recording servers do besides their wizard interface.
platform::HRESULT MakeIds(std::int32_t count, platform::VARIANT* ids) noexcept;
platform::HRESULT Ask(platform::LPSTR text, std::int32_t* answer) noexcept;
platform::HRESULT ProgramFolder(platform::VARIANT* folder) noexcept;
platform::HRESULT FormatDateTime(double value, platform::VARIANT* text) noexcept;
platform::HRESULT Fail(platform::LPSTR message) noexcept;

// Prints one argument of a wizard call on standard output as
// "RECORD name=value", so that a test reads what arrived.
void Record(const std::string& name, const platform::VARIANT& value);
void Record(const std::string& name, platform::VARIANT_BOOL value);
void Record(const std::string& name, platform::LPSTR value);
// After the arguments: the date format in force and a question through the
// UI hook, whose answer is recorded too.
void RecordContext();

// A recording object that serves Wizard (ITKestrin or ITSorvane) and
// ITRecorder.
template <class Wizard>
class TRecorder : public platform::TComObject<Wizard, ITRecorder> {
 public:
  using platform::TComObject<Wizard, ITRecorder>::TComObject;

  platform::HRESULT MakeIds(std::int32_t count, platform::VARIANT* ids) noexcept override {
    return recorder::MakeIds(count, ids);
  }
  platform::HRESULT Ask(platform::LPSTR text, std::int32_t* answer) noexcept override {
    return recorder::Ask(text, answer);
  }
  platform::HRESULT ProgramFolder(platform::VARIANT* folder) noexcept override {
    return recorder::ProgramFolder(folder);
  }
  platform::HRESULT FormatDateTime(double value, platform::VARIANT* text) noexcept override {
    return recorder::FormatDateTime(value, text);
  }
  platform::HRESULT Fail(platform::LPSTR message) noexcept override {
    return recorder::Fail(message);
  }
};

}  // namespace recorder
