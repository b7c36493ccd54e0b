// The handles beneath the Windows files, the credential store and the password command:
// the system's text for a failure code, an owned handle (a file, a pipe, a process, a job), the two opens of the file stream and the 32-bit block of one read or
// write. Declared for the files of this folder only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

#include "PsSystemMessage.h"
#include "PsWideText.h"

// The system's text for a failure code, in UTF-8 without its line end.
inline std::string SystemErrorText(DWORD code) {
  const std::wstring message = SystemMessage(code);
  return WideToUtf8(message.empty() ? L"Error " + std::to_wstring(code) : message);
}

// The system's text for a failure code ("Error N" when it has none), in UTF-8.
inline std::string SystemErrorUtf8(DWORD code) {
  const std::wstring message = SystemMessage(code);
  return WideToUtf8(message.empty() ? L"Error " + std::to_wstring(code) : message);
}

// An owned handle, closed with the object; the null handle some calls return on failure
// counts as no handle, as INVALID_HANDLE_VALUE does.
class THandle {
public:
  explicit THandle(HANDLE handle = INVALID_HANDLE_VALUE) : Handle(handle == nullptr ? INVALID_HANDLE_VALUE : handle) {}
  ~THandle() { Close(); }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  THandle& operator=(THandle&& other) noexcept {
    if (this != &other) {
      Close();
      Handle = other.Release();
    }
    return *this;
  }
  HANDLE Get() const { return Handle; }
  bool Valid() const { return Handle != INVALID_HANDLE_VALUE; }
  HANDLE Release() { return std::exchange(Handle, INVALID_HANDLE_VALUE); }
  // Closes on purpose; false when the close reported a failure.
  bool Close() {
    if (!Valid()) return true;
    const BOOL ok = ::CloseHandle(Handle);
    Handle = INVALID_HANDLE_VALUE;
    return ok != FALSE;
  }

private:
  HANDLE Handle;
};

// Reading shares everything, as a file opened to be read denies nothing to others; a file
// being created is the writer's alone until it is closed.
inline HANDLE OpenForReading(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

inline HANDLE CreateForWriting(const std::wstring& path, DWORD disposition) {
  return ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Moves at most one block (ReadFile and WriteFile take 32-bit counts).
inline DWORD BlockOf(int64_t count) { return static_cast<DWORD>(count > (1 << 30) ? (1 << 30) : count); }
