#include "PsDisplayName.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Appends c, a run of blanks becoming one space and no space at the start.
void AppendCollapsing(std::string& out, char c) {
  if (IsBlank(c)) {
    if (!out.empty() && out.back() != ' ') out += ' ';
  } else {
    out += c;
  }
}

void TrimTrailingSpace(std::string& text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
}

// The position just past the quoted string opening at start (past its closing quote, or
// the end when it is not closed).
size_t QuotedEnd(std::string_view text, size_t start) {
  for (size_t i = start + 1; i < text.size(); ++i) {
    if (text[i] == '\\') ++i;
    else if (text[i] == '"') return i + 1;
  }
  return text.size();
}

// The position just past the comment opening at start (nested comments included).
size_t CommentEnd(std::string_view text, size_t start) {
  int depth = 0;
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] == '\\') ++i;
    else if (text[i] == '(') ++depth;
    else if (text[i] == ')' && --depth == 0) return i + 1;
  }
  return text.size();
}

// The content of a quoted string (without its quotes), escapes undone.
std::string Unquoted(std::string_view quoted) {
  std::string out;
  const size_t end = quoted.size() > 1 && quoted.back() == '"' ? quoted.size() - 1 : quoted.size();
  for (size_t i = 1; i < end; ++i) {
    if (quoted[i] == '\\' && i + 1 < end) ++i;
    out += quoted[i];
  }
  return out;
}

// The phrase with its comments replaced by a blank each and its outer blanks removed.
std::string WithoutComments(std::string_view phrase) {
  std::string out;
  for (size_t i = 0; i < phrase.size();) {
    if (phrase[i] == '"') {
      const size_t end = QuotedEnd(phrase, i);
      out += phrase.substr(i, end - i);
      i = end;
    } else if (phrase[i] == '(') {
      out += ' ';
      i = CommentEnd(phrase, i);
    } else {
      out += phrase[i++];
    }
  }
  const size_t first = out.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return out.substr(first, out.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string DisplayNameAsTyped(std::string_view phrase) {
  const std::string text = WithoutComments(phrase);
  if (!text.empty() && text.front() == '"' && QuotedEnd(text, 0) == text.size()) return Unquoted(text);
  std::string name;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '"') {
      const size_t end = QuotedEnd(text, i);
      name += text.substr(i, end - i);
      i = end;
    } else {
      AppendCollapsing(name, text[i++]);
    }
  }
  TrimTrailingSpace(name);
  return name;
}

std::string CommentAsName(std::string_view content) {
  std::string name;
  for (size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\\' && i + 1 < content.size()) ++i;
    AppendCollapsing(name, content[i]);
  }
  TrimTrailingSpace(name);
  return name;
}

size_t FindUnquoted(std::string_view text, char c) {
  for (size_t i = 0; i < text.size();) {
    if (text[i] == c) return i;
    if (text[i] == '"') i = QuotedEnd(text, i);
    else if (text[i] == '(') i = CommentEnd(text, i);
    else if (text[i] == '\\') i += 2;
    else ++i;
  }
  return std::string_view::npos;
}
