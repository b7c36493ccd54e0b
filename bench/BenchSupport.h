// Helpers shared by the benchmark programs: the process's peak resident memory and a fresh
// name for a scratch file.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace psbench {

// The peak resident memory of this process in MB, from the kernel's process status
// ("VmHWM"); 0 where the system gives none.
inline double PeakResidentMB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      double kilobytes = 0;
      status >> kilobytes;
      return kilobytes / 1024.0;
    }
    status.ignore(4096, '\n');
  }
  return 0;
}

// A path in the system's temporary folder that no other run uses.
inline std::string ScratchFilePath(const std::string& stem) {
  std::random_device random;
  return (std::filesystem::temp_directory_path() / (stem + std::to_string(random()) + ".bin")).string();
}

}  // namespace psbench
