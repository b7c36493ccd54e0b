// Texts across the Win32 view's boundary: the wide API's UTF-16 becomes the logic's UTF-8
// and back, as do the window's table and the drivers' texts.
#pragma once

#include <string>
#include <string_view>

#include "MailerText.h"

// UTF-8 to UTF-16 and back; an invalid sequence becomes U+FFFD.
std::wstring FromUtf8(std::string_view utf8);
std::string ToUtf8(std::wstring_view wide);

// A text of the window's table as the wide API shows it.
std::wstring TextOf(TMailerText text);
