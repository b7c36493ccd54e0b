// The tests' process calls on POSIX.
#include "PsTestSystem.h"

#include <dirent.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace pstest {

// Wraps the environment, temporary folder and open descriptor calls that tests need, and answers
// the questions whose answers depend on the platform.
void SetEnvironment(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void UnsetEnvironment(const std::string& name) { ::unsetenv(name.c_str()); }

const char* HomeFolderVariable() { return "HOME"; }

std::string MissingFileText() { return std::strerror(ENOENT); }

std::string MakeTemporaryFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  // mkdtemp overwrites the six X characters in place, so pattern holds the finished folder name
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

bool FileNamesMayHoldLineBreaks() { return true; }

std::optional<int> OpenHandleCount() {
  int count = 0;
  // The count includes the entries "." and ".." and the descriptor opendir holds, so five open
  // descriptors give 8; compare two counts.
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

}  // namespace pstest
