// The system code page: Windows code page 1254 (Turkish) for every byte text of the
// system, its lead bytes, and the conversion to and from the UTF-8 that the toolkit, the
// terminal and the file system speak where the platform is not Windows.
#pragma once

#include "PsUtf8.h"

#include <bitset>
#include <optional>
#include <string>
#include <string_view>

// The lead bytes of the system's double-byte code page (empty for single-byte pages).
const std::bitset<256>& SystemLeadBytes();

// UTF-8 to code page 1254; a character the code page cannot hold, and a byte that is no
// valid UTF-8, becomes "?" (as the Windows conversion does).
std::string Utf8ToAnsi(std::string_view utf8);

// Code page 1254 to UTF-8; the few bytes the code page leaves undefined become "?".
std::string AnsiToUtf8(std::string_view ansi);

// UTF-8 to code page 1254 when the text is valid UTF-8 and every character of it has a
// place in the code page (converting back gives the same text); nothing otherwise.
inline std::optional<std::string> Utf8ToAnsiExactly(std::string_view utf8) {
  if (!PsUtf8::IsValid(utf8)) return std::nullopt;
  std::string ansi = Utf8ToAnsi(utf8);
  if (AnsiToUtf8(ansi) != utf8) return std::nullopt;
  return ansi;
}

// True when every character of the UTF-8 text has a place in code page 1254.
inline bool FitsCodePage1254(std::string_view utf8) { return Utf8ToAnsiExactly(utf8).has_value(); }
