// An owned Win32 handle and the system's text for a failure code, for the files of this
// folder only.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

// The system's text for a failure code ("Error N" when it has none), without its line end.
inline std::wstring SystemErrorWide(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length > 0 && text != nullptr ? std::wstring(text, length) : L"Error " + std::to_wstring(code);
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) message.pop_back();
  return message;
}

// An owned handle (a file, a pipe, a process, a job), closed with the object.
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
