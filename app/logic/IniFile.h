// An INI file with the semantics of the Windows profile functions: section and key names
// compared without regard to case; a value is the text after the first "=", with blanks
// around it removed and one pair of enclosing double quotes dropped; writing a key
// replaces its line in place, a new key goes at the end of its section, a new section at
// the end of the file, and every other line stays as it was.
#pragma once

#include <string>
#include <vector>

class TPlatformFiles;

// The text of an INI file, read and changed in memory.
class TIniText {
public:
  explicit TIniText(const std::string& content = {});

  // The value, or defaultValue when the section or the key is missing.
  std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  std::string Content() const;

private:
  struct TLine {
    std::string Text;  // without its line end
    std::string End;   // "\r\n", "\n", "\r" or empty for a last line without one
  };
  // Index range [first, last) of the lines that belong to the section (after its heading),
  // or false when the file has no such section.
  bool FindSection(const std::string& section, size_t& first, size_t& last) const;
  // Index of the key's line within the range, or npos.
  size_t FindKey(size_t first, size_t last, const std::string& key) const;
  void InsertLine(size_t index, const std::string& text);

  std::vector<TLine> Lines;
};

// An INI file on disk. Every write reads the current file, changes one line and replaces
// the file atomically (through the platform's temporary-file-and-rename write).
class TIniFile {
public:
  TIniFile(TPlatformFiles& files, std::string path);

  // Values are UTF-8. A missing or unreadable file reads as empty.
  std::string ReadString(const std::string& section, const std::string& key, const std::string& defaultValue) const;
  // Creates the file when missing. Throws EPlatformFileError when it cannot be written.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);

  struct TEntry {
    std::string Section;
    std::string Key;
    std::string Value;
  };
  // Writes the entries in order, with one replacement of the file, so that the file holds
  // either all of them or none. Throws EPlatformFileError.
  void WriteStrings(const std::vector<TEntry>& entries);
  const std::string& FileName() const { return Path; }

private:
  // The file's text and its encoding: code page 1254, or UTF-8 behind a byte order mark.
  struct TStoredText {
    TIniText Text;
    bool Utf8 = false;
  };
  TStoredText Load() const;

  TPlatformFiles& Files;
  std::string Path;
};
