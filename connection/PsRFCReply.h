// One numbered server reply: its code as number and as text, and its text lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TPsRFCReply {
public:
  int32_t NumericCode() const { return Code; }
  // Stores the number; a code above 0 also becomes the TextCode.
  void SetNumericCode(int32_t code);

  const std::string& TextCode() const { return CodeText; }
  // Stores the text; a non-empty text also sets NumericCode to its value (0 when it
  // is not a number).
  void SetTextCode(const std::string& text);

  const std::vector<std::string>& Text() const { return Lines; }
  void SetText(const std::vector<std::string>& lines) { Lines = lines; }

  void Clear();
  // Clears, then takes over the code, the text lines and the text code of source.
  void Assign(const TPsRFCReply& source);

  // Fills the reply from the raw lines of one reply: the code from the first line
  // ("250-" and "250 " both give 250), and each line from its fifth character on.
  void ParseReplyLines(const std::vector<std::string>& lines);

private:
  int32_t Code = 0;
  std::vector<std::string> Lines;
  std::string CodeText;
};
