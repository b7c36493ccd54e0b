// The tests' process calls on Windows.
#include "PsTestSystem.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "../PsSystemMessage.h"

namespace pstest {

// _putenv_s changes the C runtime's copy and the process environment alike.
void SetEnvironment(const std::string& name, const std::string& value) { ::_putenv_s(name.c_str(), value.c_str()); }

// An empty value makes _putenv_s remove the variable.
void UnsetEnvironment(const std::string& name) { ::_putenv_s(name.c_str(), ""); }

const char* HomeFolderVariable() { return "USERPROFILE"; }

// In the system's code page, as the file layer's failure shows it.
std::string MissingFileText() {
  const std::wstring words = SystemMessage(ERROR_FILE_NOT_FOUND);
  const int size = static_cast<int>(words.size());
  const int n = ::WideCharToMultiByte(CP_ACP, 0, words.data(), size, nullptr, 0, nullptr, nullptr);
  std::string message(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, words.data(), size, message.data(), n, nullptr, nullptr);
  return message;
}

std::string MakeTemporaryFolder(const std::string& prefix) {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    // With prefix "mail", process 42 and tick count 5000 the names tried are "mail42-5000",
    // "mail42-5001" and so on.
    const std::filesystem::path folder =
        base / (prefix + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount() + attempt));
    // CreateDirectoryW fails for an existing name, so success means that this call made the
    // folder.
    if (::CreateDirectoryW(folder.wstring().c_str(), nullptr)) return folder.string();
    // Another name helps just when this one is taken; other errors end the search.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

std::optional<int> OpenHandleCount() { return std::nullopt; }

// Windows file systems reject control characters in names.
bool FileNamesMayHoldLineBreaks() { return false; }

}  // namespace pstest
