// The colours of the window definition, as Windows colour values 0x00BBGGRR, for every
// view of the window.
#pragma once

#include <cstdint>

inline constexpr uint32_t clPurple = 0x800080;
inline constexpr uint32_t clMaroon = 0x000080;
inline constexpr uint32_t clRed = 0x0000FF;
inline constexpr uint32_t clBlue = 0xFF0000;
inline constexpr uint32_t clYellow = 0x00FFFF;
inline constexpr uint32_t kFormColor = 14215660;
inline constexpr uint32_t kStatusTextColor = 168;
