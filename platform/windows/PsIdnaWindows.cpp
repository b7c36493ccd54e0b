// International domain names through IdnToAscii (Normaliz): on Windows 8 and later it
// follows IDNA 2008 with the UTS #46 mapping.
#include "PsInternationalDomain.h"
#include "PsWideText.h"

#include <windows.h>

#include <climits>
#include <string>

std::optional<std::string> DomainToAscii(std::string_view domain) {
  if (domain.size() > 1024) return std::nullopt;
  const std::wstring wide = Utf8ToWide(domain);
  if (wide.empty()) return std::nullopt;
  wchar_t ascii[1024];
  const int n = ::IdnToAscii(IDN_USE_STD3_ASCII_RULES, wide.data(), static_cast<int>(wide.size()), ascii, 1024);
  if (n <= 0) return std::nullopt;
  return WideToUtf8(std::wstring(ascii, static_cast<size_t>(n)));
}
