/*
 * Converts text by way of UTF-8: the code page 1254 functions and the table lookup all pass
 * through the two UTF-16 converters here.
 */
#include "Win32Text.h"

#include <windows.h>

#include <climits>

#include "PsCodePage.h"

namespace {
int Length(size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }
}  // namespace

// The first call only counts the units, the second fills the string. The explicit length keeps a
// terminator out of the count, and empty input returns early because the API rejects length zero.
std::wstring FromUtf8(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), Length(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), Length(utf8.size()), wide.data(), n);
  return wide;
}

std::string ToUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), Length(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), Length(wide.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::wstring FromAnsi(const std::string& ansi) { return FromUtf8(AnsiToUtf8(ansi)); }

std::string ToAnsi(const std::wstring& wide) { return Utf8ToAnsi(ToUtf8(wide)); }

std::wstring TextOf(TMailerText text) { return FromUtf8(MailerTextUtf8(text)); }
