// Files for tests: a fresh folder under the system's temporary folder, removed with its
// content at the end; the working folder changed for a scope; whole-file reads and writes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "PsTestSystem.h"

namespace pstest {

class TTempFolder {
public:
  TTempFolder() : Folder(MakeTemporaryFolder("postaci-test-")) {}
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::string& Path() const { return Folder; }
  // The path of name inside the folder, joined with the platform's separator.
  std::string operator/(const std::string& name) const { return (std::filesystem::path(Folder) / name).string(); }

private:
  std::string Folder;
};

// Makes folder the working folder and restores the previous one when the scope ends, on
// every way out of it.
class TScopedWorkingFolder {
public:
  explicit TScopedWorkingFolder(const std::string& folder) : Previous(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~TScopedWorkingFolder() {
    std::error_code ignored;
    std::filesystem::current_path(Previous, ignored);
  }
  TScopedWorkingFolder(const TScopedWorkingFolder&) = delete;
  TScopedWorkingFolder& operator=(const TScopedWorkingFolder&) = delete;

private:
  std::filesystem::path Previous;
};

inline void WriteTextFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace pstest
