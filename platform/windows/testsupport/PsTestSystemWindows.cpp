// The tests' process calls on Windows.
#include "PsTestSystem.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace pstest {

// _putenv_s changes the C runtime's copy and the process environment alike.
void SetEnvironment(const std::string& name, const std::string& value) { ::_putenv_s(name.c_str(), value.c_str()); }

void UnsetEnvironment(const std::string& name) { ::_putenv_s(name.c_str(), ""); }

const char* HomeFolderVariable() { return "USERPROFILE"; }

// In UTF-8, as the file layer turns the system's wide text.
std::string MissingFileText() {
  wchar_t text[512] = {};
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   ERROR_FILE_NOT_FOUND, 0, text, sizeof text / sizeof text[0], nullptr);
  std::wstring wide(text, n);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) wide.pop_back();
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string message(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), message.data(), size, nullptr, nullptr);
  return message;
}

std::string MakeTemporaryFolder(const std::string& prefix) {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const std::filesystem::path folder =
        base / (prefix + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount() + attempt));
    if (::CreateDirectoryW(folder.wstring().c_str(), nullptr)) return folder.string();
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

std::optional<int> OpenHandleCount() { return std::nullopt; }

bool FileNamesMayHoldLineBreaks() { return false; }

}  // namespace pstest
