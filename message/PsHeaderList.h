// Ordered header lines ("Name: value"), found by name without regard to case, read with
// their continuation lines joined and folded near 78 columns when a value is set.
#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// A plain ordered list of byte strings.
class TPsStringList {
public:
  TPsStringList() = default;
  TPsStringList(std::initializer_list<std::string> lines) : Items(lines) {}
  explicit TPsStringList(std::vector<std::string> lines) : Items(std::move(lines)) {}
  virtual ~TPsStringList() = default;
  TPsStringList(const TPsStringList&) = default;
  TPsStringList& operator=(const TPsStringList&) = default;

  int32_t Add(const std::string& line);
  void Insert(int32_t index, const std::string& line);
  void Delete(int32_t index);
  void Clear() { Items.clear(); }
  void AddStrings(const TPsStringList& other);
  void AddStrings(const std::vector<std::string>& lines);
  void AddStrings(std::initializer_list<std::string> lines) { Items.insert(Items.end(), lines); }
  // Replaces the content with a copy of the given lines.
  void Assign(const std::vector<std::string>& lines) { Items = lines; }

  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  bool Empty() const { return Items.empty(); }
  std::string& operator[](int32_t index) { return Items.at(static_cast<size_t>(index)); }
  const std::string& operator[](int32_t index) const { return Items.at(static_cast<size_t>(index)); }
  const std::vector<std::string>& Lines() const { return Items; }

  // The lines joined by commas; a line holding blanks, commas, quotes or control
  // characters is written in double quotes with its quotes doubled.
  std::string CommaText() const;

  bool operator==(const TPsStringList& other) const { return Items == other.Items; }

private:
  std::vector<std::string> Items;
};

class TPsHeaderList : public TPsStringList {
public:
  using TPsStringList::TPsStringList;

  const std::string Separator = ": ";
  const bool UnfoldOnRead = true;
  const bool FoldOnWrite = true;
  const int32_t FoldWidth = 78;

  TPsHeaderList& operator=(const TPsHeaderList& other) {
    TPsStringList::operator=(other);
    return *this;
  }
  TPsHeaderList(const TPsHeaderList&) = default;

  // The text of line index before its first ":"; empty when the line holds none.
  std::string NameAt(int32_t index) const;
  // Index of the first line whose name equals name without regard to case, or -1.
  int32_t IndexOfHeader(const std::string& name) const;
  // The value of line index with its continuation lines joined by single blanks;
  // empty when index is out of range.
  std::string ValueAt(int32_t index) const;
  std::string HeaderValue(const std::string& name) const { return ValueAt(IndexOfHeader(name)); }

  // Sets, replaces in place (with its continuation lines) or, for an empty value,
  // removes the header of that name. A new header goes to the end.
  void SetHeader(const std::string& name, const std::string& value);
  // Deletes the continuation lines (beginning with a blank or TAB) after line index.
  void DropContinuationLines(int32_t index);
  // Folds one header line at blanks, TABs and commas near FoldWidth columns. Every line
  // after the first begins with a blank or a TAB, and no line is empty.
  std::vector<std::string> FoldHeaderLine(const std::string& line) const;
};

// Inserts breakText into text at break places so that lines stay within limit columns
// (see the header list's folding); text inside double quotes is never cut.
std::string WrapHeaderText(const std::string& text, const std::string& breakText,
                           const std::bitset<256>& breakSet, int32_t limit);

// Splits one header line at every line break (CR LF, a bare CR or a bare LF) into the
// lines it goes out as: trailing blanks and control characters removed, empty pieces
// dropped, and a blank put in front of each later piece that does not already begin with
// a blank or TAB, so that it can only continue its header and never start a new one.
std::vector<std::string> SplitHeaderLine(const std::string& line);
