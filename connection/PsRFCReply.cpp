/*
 * Keeps the numeric and the text code of a reply in step and cuts raw reply lines into code and
 * text. Parsing goes through SetTextCode, which derives the number from the text.
 */
#include "PsRFCReply.h"

#include <charconv>

#include "PsText.h"

namespace {
// The whole text as a decimal number with an optional sign, else 0.
int32_t IntegerOrZero(const std::string& text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars accepts a minus but no plus, so a plus is skipped first.
  if (first != last && *first == '+') ++first;
  int32_t value = 0;
  const auto [end, err] = std::from_chars(first, last, value);
  return err == std::errc() && end == last ? value : 0;
}
}  // namespace

void TPsRFCReply::SetNumericCode(int32_t code) {
  Code = code;
  if (code > 0) CodeText = std::to_string(code);
}

void TPsRFCReply::SetTextCode(const std::string& text) {
  CodeText = text;
  if (!text.empty()) Code = IntegerOrZero(text);
}

void TPsRFCReply::Clear() {
  Code = 0;
  Lines.clear();
  CodeText.clear();
}

void TPsRFCReply::Assign(const TPsRFCReply& source) {
  if (&source == this) return;
  Clear();
  Code = source.Code;
  Lines = source.Lines;
  CodeText = source.CodeText;
}

void TPsRFCReply::ParseReplyLines(const std::vector<std::string>& lines) {
  Clear();
  if (lines.empty()) return;
  std::string code = TrimText(lines.front().substr(0, 4));
  // "250-mail" is cut to "250-" and loses its hyphen here; with "250 mail" the blank has already
  // gone in TrimText.
  if (code.size() == 4 && code[3] == '-') code.resize(3);
  SetTextCode(code);
  for (const std::string& line : lines) Lines.push_back(line.size() > 4 ? line.substr(4) : std::string());
}
