/*
 * Stores a header as one or more neighbouring list items: the line with the name, then
 * continuation lines that begin with a blank or TAB. Lookups find the first line by name, and
 * reading joins the continuation lines to it again. Setting a value removes the old continuation
 * lines, then wraps the new text with WrapHeaderText and cuts it into items with SplitHeaderLine.
 * Adding or removing lines shifts the later ones, so an index found earlier may then point to
 * another line.
 */
#include "PsHeaderList.h"

#include "PsAnsiText.h"
#include "PsMessageTexts.h"
#include "PsText.h"

#include <stdexcept>

// ---- TPsStringList ----------------------------------------------------------------

int32_t TPsStringList::Add(const std::string& line) {
  Items.push_back(line);
  return Count() - 1;
}

void TPsStringList::Insert(int32_t index, const std::string& line) {
  // An index equal to Count() is allowed and appends; SetHeader relies on this when the folded
  // header is the last one.
  if (index < 0 || index > Count()) throw std::out_of_range(MessageText(TPsMessageText::ListIndexOutOfBounds));
  Items.insert(Items.begin() + index, line);
}

void TPsStringList::Delete(int32_t index) {
  if (index < 0 || index >= Count()) throw std::out_of_range(MessageText(TPsMessageText::ListIndexOutOfBounds));
  Items.erase(Items.begin() + index);
}

void TPsStringList::AddStrings(const TPsStringList& other) { AddStrings(other.Items); }

void TPsStringList::AddStrings(const std::vector<std::string>& lines) {
  Items.insert(Items.end(), lines.begin(), lines.end());
}

static bool NeedsCommaQuotes(const std::string& item) {
  for (char c : item) {
    if (c == '\0') return false;  // the text form ends at a NUL
    // Without the cast, bytes above 127 would be negative where char is signed and would count as
    // control characters.
    if (static_cast<unsigned char>(c) <= 32 || c == '"' || c == ',') return true;
  }
  return false;
}

std::string TPsStringList::CommaText() const {
  // A single empty line is written as two quotes to tell it from an empty list, which gives an
  // empty text.
  if (Items.size() == 1 && Items[0].empty()) return "\"\"";
  std::string result;
  bool first = true;
  for (const std::string& item : Items) {
    if (!first) result += ',';
    first = false;
    if (!NeedsCommaQuotes(item)) {
      result += item;
      continue;
    }
    result += '"';
    for (char c : item) {
      if (c == '"') result += '"';
      result += c;
    }
    result += '"';
  }
  return result;
}

// ---- TPsHeaderList ----------------------------------------------------------------

static bool BeginsContinuation(const std::string& line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

std::string TPsHeaderList::NameAt(int32_t index) const {
  const std::string& line = (*this)[index];
  const size_t colon = CharPos(':', line);
  // CharPos counts from 1, so colon - 1 is the length of the name: "To: x" has its colon at 3 and
  // gives "To". Blanks before the colon stay in the name.
  return colon == 0 ? std::string() : line.substr(0, colon - 1);
}

int32_t TPsHeaderList::IndexOfHeader(const std::string& name) const {
  for (int32_t i = 0; i < Count(); ++i) {
    // A line without ":" has an empty name and is never found.
    if (CharPos(':', (*this)[i]) != 0 && SameText(NameAt(i), name)) return i;
  }
  return -1;
}

std::string TPsHeaderList::ValueAt(int32_t index) const {
  // IndexOfHeader returns -1 for a missing header, which ends here as an empty value, so
  // HeaderValue needs no check of its own.
  if (index < 0 || index >= Count()) return {};
  const std::string& line = (*this)[index];
  const size_t skip = NameAt(index).size() + 1;
  std::string value = skip < line.size() ? line.substr(skip) : std::string();
  if (UnfoldOnRead) {
    for (int32_t i = index + 1; i < Count() && BeginsContinuation((*this)[i]); ++i) {
      // Trimming both sides leaves exactly one blank per joint, whatever the indent: "Subject: a"
      // followed by a TAB and "b" reads as "a b".
      value = TrimText(value) + ' ' + TrimText((*this)[i]);
    }
  }
  return TrimText(value);
}

void TPsHeaderList::DropContinuationLines(int32_t index) {
  while (index + 1 < Count() && BeginsContinuation((*this)[index + 1])) Delete(index + 1);
}

// Only the first header of that name is changed or removed; later duplicates stay.
void TPsHeaderList::SetHeader(const std::string& name, const std::string& value) {
  int32_t i = IndexOfHeader(name);
  if (value.empty()) {
    if (i == -1) return;
    // The continuation lines must go first. Once the header line is deleted, they would attach
    // themselves to the header above.
    if (FoldOnWrite) DropContinuationLines(i);
    Delete(i);
    return;
  }
  // The empty line only reserves an index at the end; it is overwritten or deleted below.
  if (i == -1) i = Add(std::string());
  const std::string line = name + Separator + value;
  if (!FoldOnWrite) {
    (*this)[i] = line;
    return;
  }
  DropContinuationLines(i);
  const std::vector<std::string> folded = FoldHeaderLine(line);
  if (folded.empty()) {  // nothing printable at all: no line rather than an empty one
    Delete(i);
    return;
  }
  (*this)[i] = folded[0];
  for (size_t k = 1; k < folded.size(); ++k) Insert(i + static_cast<int32_t>(k), folded[k]);
}

std::vector<std::string> TPsHeaderList::FoldHeaderLine(const std::string& line) const {
  static const std::bitset<256> breakSet = [] {
    std::bitset<256> set;
    set.set('\t');
    set.set(' ');
    set.set(',');
    return set;
  }();
  // The break text ends in a blank, so every inserted break already starts a continuation line.
  // Line breaks that came in with the value are split here too.
  return SplitHeaderLine(WrapHeaderText(line, "\r\n ", breakSet, FoldWidth));
}

std::vector<std::string> SplitHeaderLine(const std::string& line) {
  std::vector<std::string> pieces;
  bool first = true;
  for (std::string_view part : PsText::SplitAtLineBreaks(line)) {
    std::string piece = TrimRightText(part);
    if (!piece.empty()) {
      // Text after a line break continues the header it belongs to.
      if (!first && !BeginsContinuation(piece)) piece.insert(0, 1, ' ');
      pieces.push_back(std::move(piece));
    }
    // Cleared even when the first part was empty and dropped, so text after a leading line break
    // still gets its blank and cannot pass for a new header.
    first = false;
  }
  return pieces;
}

// ---- WrapHeaderText -----------------------------------------------------------------

static bool SameTextAt(const std::string& text, size_t pos0, const std::string& part) {
  return pos0 + part.size() <= text.size() && SameText(text.substr(pos0, part.size()), part);
}

// One pass over the text that remembers the last allowed cut and cuts there once the column passes
// limit. With limit 10, "aaaa bbbb cccc" has its last cut at 10 when the column reaches 11, so the
// break goes in before "cccc". A stretch without a break place stays longer than limit.
std::string WrapHeaderText(const std::string& text, const std::string& breakText,
                           const std::bitset<256>& breakSet, int32_t limit) {
  // 1-based positions as in the folding rules: P next position, K column, S segment
  // start, B last allowed cut.
  auto at = [&text](size_t pos) { return text[pos - 1]; };
  auto inSet = [&breakSet](char c) { return breakSet.test(static_cast<unsigned char>(c)); };
  const size_t length = text.size();
  size_t p = 1, s = 1, b = 0;
  int64_t k = 1;
  bool quoted = false;
  bool foundBreak = false;
  std::string result;
  result.reserve(length + 8);

  while (p <= length) {
    const char c = at(p);
    if (IsSystemLeadByte(c)) {
      ++p;  // step over the trail byte unseen
      ++k;
    } else if (!breakText.empty() && c == breakText[0]) {
      if (!quoted) {
        foundBreak = SameTextAt(text, p - 1, breakText);
        if (foundBreak) {
          p += breakText.size() - 1;
          // The cut lies after the whole existing break, so the break stays with the line it ends.
          b = p;
        }
      }
    } else if (inSet(c)) {
      if (!quoted) b = p;
    } else if (c == '"') {
      quoted = !quoted;
    }
    ++p;
    ++k;

    // An open quote puts off any cut. At the closing quote the test runs again and can cut at the
    // last place before the quoted text.
    if (quoted) continue;
    if (!foundBreak && (k <= limit || b <= s)) continue;

    // Cut after position b.
    k = static_cast<int64_t>(p) - static_cast<int64_t>(b);
    result.append(text, s - 1, b - s + 1);
    if (c != '"') {
      while (p <= length && (inSet(at(p)) || at(p) == '\r' || at(p) == '\n')) ++p;
    }
    // A break found in the text was copied with its segment, so adding another would leave an
    // empty line.
    if (!foundBreak && p < length) result += breakText;
    ++b;
    s = b;
    foundBreak = false;
  }
  if (s <= length) result.append(text, s - 1, std::string::npos);
  return result;
}
