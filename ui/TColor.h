#pragma once

#include <QColor>
#include <cstdint>

namespace ui {

// A colour as the forms name it: 0x00BBGGRR, so that the numbers written in
// the forms (6641987, 65280, ...) mean what they always meant. A value with
// the high bit set names a system colour by its index in the low byte.
using TColor = std::int32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clBtnFace = static_cast<TColor>(0x8000000F);
inline constexpr TColor clWindow = static_cast<TColor>(0x80000005);

// The red, green and blue of a colour; system colours come from the
// application's palette.
QColor ColorToRGB(TColor color);

}  // namespace ui
