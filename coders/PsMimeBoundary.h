// The boundaries of the multipart layouts, in one place for the header that announces
// them and the body that uses them.
#pragma once

#include <string>
#include <vector>

class TPsMimeBoundaries {
public:
  // The outer boundary of a message with attachments and no related part, and of a message
  // with two or more text parts and no attachment.
  std::string Mixed() const { return "=_NextPart_2rfkpostsadvnqw3nerasdf" + Suffix; }
  // The outer boundary of a message with a related part (an attachment with a Content-ID).
  std::string Related() const { return "=_NextPart_2relrfksadvnqpostw3nerasdf" + Suffix; }
  // The inner boundary of the alternative text parts of a message with attachments.
  std::string Alternative() const { return "=_NextPart_2altrfkpostsadvnqw3nerasdf" + Suffix; }

  // Empty, so the boundaries are the fixed texts, or "_" and 16 random letters and digits
  // for a message whose text holds one of them.
  std::string Suffix;

  // Keeps the fixed texts when no line holds one of them; otherwise draws a new suffix,
  // so no line of the message's text can be read as a delimiter.
  void ChooseFor(const std::vector<const std::vector<std::string>*>& texts);
};
