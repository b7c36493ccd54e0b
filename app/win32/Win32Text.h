// Texts across the Win32 view's boundary: the wide API's UTF-16 becomes the logic's code
// page 1254 bytes (through the UTF-8 the code page helpers of base speak), and back; the
// window's table and the drivers speak UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "MailerText.h"

// UTF-8 to UTF-16 and back; an invalid sequence becomes U+FFFD.
std::wstring FromUtf8(std::string_view utf8);
std::string ToUtf8(std::wstring_view wide);

// Code page 1254 to UTF-16 and back; a character the code page cannot hold becomes "?".
std::wstring FromAnsi(const std::string& ansi);
std::string ToAnsi(const std::wstring& wide);

// A text of the window's table as the wide API shows it.
std::wstring TextOf(TMailerText text);
