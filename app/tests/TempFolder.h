// A fresh folder under the system's temporary folder, removed with its content at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "PsTestSystem.h"

// Makes a folder of its own for a test and removes it with its content when the object goes out of
// scope; the two functions below write and read whole files as raw bytes, for paths such as those
// operator/ builds.
class TTempFolder {
public:
  TTempFolder() {
    Path = pstest::MakeTemporaryFolder("postaci-app-");
  }
  ~TTempFolder() {
    // The overload with an error code is used because an exception leaving a destructor would end
    // the program.
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
  // A copy would name the same folder, and the first of the two to be destroyed would remove it
  // under the other.
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  std::string operator/(const std::string& name) const { return (Path / name).string(); }
  std::string Str() const { return Path.string(); }

  std::filesystem::path Path;
};

inline void WriteTextFile(const std::string& path, const std::string& content) {
  // Binary mode keeps line ends as given, so a test can compare CRLF and LF exactly.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}
