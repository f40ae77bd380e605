#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A globally unique identifier of a class, an interface or a type library,
// laid out as the component object model lays it out.
struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::array<std::uint8_t, 8> Data4{};

  friend constexpr bool operator==(const GUID&, const GUID&) = default;
  friend constexpr auto operator<=>(const GUID&, const GUID&) = default;
};

using CLSID = GUID;
using IID = GUID;

// The registry text form "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", upper case.
std::string GuidToString(const GUID& guid);
// Reads the registry text form (either case, braces required); nullopt when
// the text is not one.
std::optional<GUID> StringToGuid(std::string_view text);

inline constexpr GUID GUID_NULL{};

}  // namespace platform
