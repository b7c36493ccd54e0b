// Helpers shared by the message tests: time zones, Windows-1254 texts, temporary files
// and splitting written bytes into lines.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "PsTempFolder.h"

#include <iconv.h>
#include <unistd.h>

namespace msgtest {

// Sets TZ for the lifetime of the object and restores the previous zone afterwards.
class ScopedZone {
public:
  explicit ScopedZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) Saved = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    if (Saved) setenv("TZ", Saved->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

private:
  std::optional<std::string> Saved;
};

// The Windows-1254 bytes of a UTF-8 text.
inline std::string Cp1254(const std::string& utf8) {
  iconv_t cd = iconv_open("WINDOWS-1254", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  std::string out(utf8.size(), '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  const size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (result == static_cast<size_t>(-1)) throw std::runtime_error("iconv");
  out.resize(out.size() - outLeft);
  return out;
}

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
