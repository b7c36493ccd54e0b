// Conversion between the system's byte texts (Windows code page 1254) and the UTF-8 that
// the toolkit, the terminal and the file system speak on this platform.
#pragma once

#include <string>
#include <string_view>

// UTF-8 to code page 1254; a character the code page cannot hold, and a byte that is no
// valid UTF-8, becomes "?" (as the Windows conversion does).
std::string Utf8ToAnsi(std::string_view utf8);

// Code page 1254 to UTF-8; the few bytes the code page leaves undefined become "?".
std::string AnsiToUtf8(std::string_view ansi);
