// The system code page on Windows: code page 1254 (Turkish) byte texts, converted through
// UTF-16 with MultiByteToWideChar and WideCharToMultiByte. The code page is named, not
// taken from the machine, so that the texts are the same bytes on every Windows.
#include "PsCodePage.h"
#include "PsWideText.h"

#include <windows.h>

#include <climits>

namespace {

constexpr UINT TurkishCodePage = 1254;

// The bytes code page 1254 leaves undefined (Windows maps them to C1 controls).
bool UndefinedIn1254(unsigned char b) {
  return b == 0x81 || b == 0x8D || b == 0x8E || b == 0x8F || b == 0x90 || b == 0x9D || b == 0x9E;
}

int Length(size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

std::wstring ToWide(UINT codePage, std::string_view text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(codePage, 0, text.data(), Length(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(codePage, 0, text.data(), Length(text.size()), wide.data(), n);
  return wide;
}

// No best fit: a character the code page lacks becomes "?", never a look-alike letter.
std::string FromWide(UINT codePage, std::wstring_view wide) {
  if (wide.empty()) return {};
  const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const char* fallback = codePage == CP_UTF8 ? nullptr : "?";
  const int n = ::WideCharToMultiByte(codePage, flags, wide.data(), Length(wide.size()), nullptr, 0, fallback, nullptr);
  std::string text(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(codePage, flags, wide.data(), Length(wide.size()), text.data(), n, fallback, nullptr);
  return text;
}

// One "?" for each surrogate pair, as for any other character the code page cannot hold.
std::wstring OnePerCharacter(std::wstring wide) {
  std::wstring out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    const wchar_t c = wide[i];
    const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF;
    out.push_back(pair ? L'?' : c);
    if (pair) ++i;
  }
  return out;
}

}  // namespace

const std::bitset<256>& SystemLeadBytes() {
  // Code page 1254 is a single-byte code page: it has no lead bytes.
  static const std::bitset<256> none;
  return none;
}

std::wstring AnsiToWide(std::string_view ansi) {
  std::string defined(ansi);
  for (char& c : defined)
    if (UndefinedIn1254(static_cast<unsigned char>(c))) c = '?';
  return ToWide(TurkishCodePage, defined);
}

std::string WideToAnsi(std::wstring_view wide) { return FromWide(TurkishCodePage, OnePerCharacter(std::wstring(wide))); }

std::wstring Utf8ToWide(std::string_view utf8) { return ToWide(CP_UTF8, utf8); }

std::string WideToUtf8(std::wstring_view wide) { return FromWide(CP_UTF8, wide); }

std::string Utf8ToAnsi(std::string_view utf8) { return WideToAnsi(Utf8ToWide(utf8)); }

std::string AnsiToUtf8(std::string_view ansi) { return WideToUtf8(AnsiToWide(ansi)); }
