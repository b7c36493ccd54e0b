#include "IniFile.h"

#include <algorithm>

#include "MailerText.h"
#include "PsPlatformFiles.h"

namespace {

const char* const kNewLineEnd = "\r\n";

// Only A to Z are folded; the bytes of other letters must match exactly.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The name of a section heading ("[name]"), or false when the line is none.
bool SectionHeading(const std::string& line, std::string& name) {
  const std::string text = TrimText(line);
  if (text.empty() || text.front() != '[') return false;
  const size_t close = text.find(']');
  // Text after the "]" is ignored, and a heading without one still counts: "[Mail" names Mail.
  name = TrimText(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

// The key of a "key=value" line, or false when the line has no "=".
bool KeyOfLine(const std::string& line, std::string& key) {
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return false;
  key = TrimText(line.substr(0, equals));
  return true;
}

// The line must hold an "=", as the lines found by FindKey do. The size test keeps a value that is
// a single quote mark as it is.
std::string ValueOfLine(const std::string& line) {
  std::string value = TrimText(line.substr(line.find('=') + 1));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

TIniText::TIniText(const std::string& content) {
  size_t start = 0;
  while (start < content.size()) {
    const size_t stop = content.find_first_of("\r\n", start);
    if (stop == std::string::npos) {
      Lines.push_back({content.substr(start), ""});
      break;
    }
    // "\r\n" must count as one end, or a Windows file would gain an empty line after each of its
    // lines.
    const size_t endLength = content.compare(stop, 2, "\r\n") == 0 ? 2 : 1;
    Lines.push_back({content.substr(start, stop - start), content.substr(stop, endLength)});
    start = stop + endLength;
  }
}

bool TIniText::FindSection(const std::string& section, size_t& first, size_t& last) const {
  std::string name;
  for (size_t i = 0; i < Lines.size(); ++i) {
    // The first section of that name is used; a later one with the same name is not looked at.
    if (!SectionHeading(Lines[i].Text, name) || !SameName(name, section)) continue;
    first = i + 1;
    last = first;
    while (last < Lines.size() && !SectionHeading(Lines[last].Text, name)) ++last;
    return true;
  }
  return false;
}

size_t TIniText::FindKey(size_t first, size_t last, const std::string& key) const {
  std::string name;
  for (size_t i = first; i < last; ++i) {
    if (KeyOfLine(Lines[i].Text, name) && SameName(name, key)) return i;
  }
  return std::string::npos;
}

std::string TIniText::ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const {
  size_t first = 0;
  size_t last = 0;
  if (!FindSection(section, first, last)) return defaultValue;
  const size_t line = FindKey(first, last, key);
  return line == std::string::npos ? defaultValue : ValueOfLine(Lines[line].Text);
}

void TIniText::InsertLine(size_t index, const std::string& text) {
  // The line before gets a line end if it was the file's unterminated last line.
  if (index > 0 && Lines[index - 1].End.empty()) Lines[index - 1].End = kNewLineEnd;
  Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(index), TLine{text, kNewLineEnd});
}

void TIniText::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  const std::string line = key + "=" + value;
  size_t first = 0;
  size_t last = 0;
  if (!FindSection(section, first, last)) {
    InsertLine(Lines.size(), "[" + section + "]");
    // Lines.size() has grown by the heading, so the key lands below it.
    InsertLine(Lines.size(), line);
    return;
  }
  const size_t existing = FindKey(first, last, key);
  if (existing != std::string::npos) {
    // Only Text changes, so the line keeps its own line end.
    Lines[existing].Text = line;
    return;
  }
  // After the section's last line that is not blank, so blank lines keep separating sections.
  size_t insertAt = last;
  while (insertAt > first && TrimText(Lines[insertAt - 1].Text).empty()) --insertAt;
  // With "[A]", "a=1", a blank line and "[B]" at 0 to 3, first is 1 and last is 3, and insertAt
  // steps back from 3 to 2, right below "a=1".
  InsertLine(insertAt, line);
}

std::string TIniText::Content() const {
  std::string content;
  for (const TLine& line : Lines) content += line.Text + line.End;
  return content;
}

TIniFile::TIniFile(TPlatformFiles& files, std::string path) : Files(files), Path(std::move(path)) {}

TIniFile::TLoad TIniFile::Load() {
  std::string content;
  const TBoundedRead read = Files.ReadBoundedFile(Path, content, MaxIniFileBytes);
  Text = TIniText(read == TBoundedRead::Read ? content : std::string());
  switch (read) {
    case TBoundedRead::NotRegular: return TLoad::NotRegular;
    case TBoundedRead::TooLarge: return TLoad::TooLarge;
    case TBoundedRead::Read:
    case TBoundedRead::Unreadable: return TLoad::Read;
  }
  return TLoad::Read;
}

void TIniFile::Save() { Files.WriteFileAtomically(Path, Text.Content()); }
