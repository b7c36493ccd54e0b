// Small byte-text helpers shared by every subsystem. Trimming removes every character of
// code 32 or less (blanks and control characters), as the system trims its texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace PsText {

inline bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

// Removes every character of code 32 or less from both ends.
inline std::string_view Trim(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && IsBlankOrControl(text[first])) ++first;
  size_t last = text.size();
  while (last > first && IsBlankOrControl(text[last - 1])) --last;
  return text.substr(first, last - first);
}

inline std::string_view TrimLeft(std::string_view text) {
  size_t first = 0;
  while (first < text.size() && IsBlankOrControl(text[first])) ++first;
  return text.substr(first);
}

inline std::string_view TrimSet(std::string_view chars, std::string_view text) {
  const size_t first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(chars);
  return text.substr(first, last - first + 1);
}

// Puts a backslash before every backslash and double quote.
inline std::string EscapeQuoted(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\\' || c == '"') result += '\\';
    result += c;
  }
  return result;
}

// Appends mark and the two upper-case hex digits of byte: the "=XX" of quoted-printable and
// Q words, the "%XX" of extended parameter values.
inline void AppendHexEscape(std::string& out, char mark, unsigned char byte) {
  static constexpr char HexDigits[] = "0123456789ABCDEF";
  out += mark;
  out += HexDigits[byte >> 4];
  out += HexDigits[byte & 0x0F];
}

inline char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text with its ASCII letters in upper or lower case; other bytes stay.
inline std::string UpperAsciiText(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperAscii(c);
  return result;
}
inline std::string LowerAsciiText(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = LowerAscii(c);
  return result;
}

// The pieces of text between its line breaks: CR LF, a lone CR or a lone LF. A text
// without a break is one piece; a break at the end leaves an empty last piece.
inline std::vector<std::string_view> SplitAtLineBreaks(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
}

// Equal without regard to the case of ASCII letters (protocol words, registered names).
inline bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

}  // namespace PsText

inline std::string TrimText(std::string_view text) { return std::string(PsText::Trim(text)); }

inline std::string TrimRightText(std::string_view text) {
  size_t last = text.size();
  while (last > 0 && PsText::IsBlankOrControl(text[last - 1])) --last;
  return std::string(text.substr(0, last));
}
