// An INI file with the semantics of the Windows profile functions: section and key names
// compared without regard to case; a value is the text after the first "=", with blanks
// around it removed and one pair of enclosing double quotes dropped; writing a key
// replaces its line in place, a new key goes at the end of its section, a new section at
// the end of the file, and every other line stays as it was.
#pragma once

#include <cstdint>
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

// The most a settings file may hold; a larger one is not read, and not replaced.
inline constexpr int64_t MaxIniFileBytes = int64_t{1} << 20;

// An INI file on disk, read once and replaced once: Load reads it into Text, the caller
// reads and changes Text, and Save replaces the file with it atomically (through the
// platform's temporary-file-and-rename write).
class TIniFile {
public:
  TIniFile(TPlatformFiles& files, std::string path);

  // How the load went: a missing or unreadable file reads as empty (Read); a file that is
  // not a regular one, or larger than MaxIniFileBytes, is refused and Text left empty.
  enum class TLoad { Read, NotRegular, TooLarge };
  TLoad Load();
  // Replaces the file with Text, creating it when missing. Throws EPlatformFileError.
  void Save();
  const std::string& FileName() const { return Path; }

  TIniText Text;

private:
  TPlatformFiles& Files;
  std::string Path;
};
