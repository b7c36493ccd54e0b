// Code page 1254 texts to and from the UTF-16 of the Windows wide functions (file names,
// module path, window captions), for the files of this folder and the Win32 window's
// captions (app/win32/Win32Look.h).
#pragma once

#include <string>
#include <string_view>

// Code page 1254 to UTF-16; the bytes the code page leaves undefined become "?".
std::wstring AnsiToWide(std::string_view ansi);

// UTF-16 to code page 1254; a character the code page cannot hold becomes "?".
std::string WideToAnsi(std::wstring_view wide);

// UTF-8 to UTF-16 and back; an invalid sequence becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);
