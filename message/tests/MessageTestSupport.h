// Helpers shared by the message tests: time zones, Windows-1254 texts, temporary files
// and splitting written bytes into lines.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "PsCodePage.h"
#include "PsTempFolder.h"
#include "PsTestSystem.h"

namespace msgtest {

// Sets TZ for the lifetime of the object and restores the previous zone afterwards.
class ScopedZone {
public:
  explicit ScopedZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) Saved = old;
    pstest::SetEnvironment("TZ", zone);
    tzset();
  }
  ~ScopedZone() {
    if (Saved) pstest::SetEnvironment("TZ", *Saved);
    else pstest::UnsetEnvironment("TZ");
    tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

private:
  std::optional<std::string> Saved;
};

// The Windows-1254 bytes of a UTF-8 text that the code page can hold.
inline std::string Cp1254(const std::string& utf8) { return Utf8ToAnsi(utf8); }

// A file in a fresh temporary folder, removed with the folder at the end.
class TempFile {
public:
  TempFile(const std::string& name, const std::string& content) : FilePath(Folder / name) {
    pstest::WriteTextFile(FilePath, content);
  }
  const std::string& Path() const { return FilePath; }

private:
  pstest::TTempFolder Folder;
  std::string FilePath;
};

// Splits bytes at CR LF; fails loudly on a bare CR or LF. A final CR LF ends the last line.
inline std::vector<std::string> WireLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(start) + "<missing CR LF>");
      break;
    }
    std::string line = bytes.substr(start, end - start);
    if (line.find_first_of("\r\n") != std::string::npos) line += "<bare CR or LF>";
    lines.push_back(std::move(line));
    start = end + 2;
  }
  return lines;
}

}  // namespace msgtest
