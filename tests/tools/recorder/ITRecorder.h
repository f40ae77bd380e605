#pragma once

// The test interface of the recording servers: it lets a host look inside a
// wizard library at what exists once per process.

#include "platform/ComObject.h"
#include "platform/Variant.h"

namespace recorder {

inline constexpr platform::IID IID_ITRecorder{
    0xF3C7B22A, 0xFFF4, 0x477C, {0x98, 0xC3, 0x28, 0xB3, 0x71, 0xD1, 0x7E, 0xF5}};

class ITRecorder : public platform::IUnknown {
 public:
  static constexpr const platform::IID& iid = IID_ITRecorder;
  // count new ids from the id generator, as an array of strings.
  virtual platform::HRESULT MakeIds(std::int32_t count, platform::VARIANT* ids) noexcept = 0;
  // Asks text as a Yes/No question through the UI hook; the answer.
  virtual platform::HRESULT Ask(platform::LPSTR text, std::int32_t* answer) noexcept = 0;
  // The program folder as the library sees it.
  virtual platform::HRESULT ProgramFolder(platform::VARIANT* folder) noexcept = 0;
  // value as date and time text in the format settings in force.
  virtual platform::HRESULT FormatDateTime(double value, platform::VARIANT* text) noexcept = 0;
  // Raises an exception with message inside the method.
  virtual platform::HRESULT Fail(platform::LPSTR message) noexcept = 0;

 protected:
  ~ITRecorder() = default;
};

}  // namespace recorder
