// The system's words for a Windows error or status code (FormatMessage), and the memory the
// system hands out for the caller to free (LocalFree). For the files of this folder.
#pragma once

#include <windows.h>

#include <string>

// Memory the system allocated for the caller, freed with the object. Out() is the place an
// allocating call writes the address to.
template <typename T>
class TLocalMemory {
public:
  TLocalMemory() = default;
  explicit TLocalMemory(T* memory) : Memory(memory) {}
  ~TLocalMemory() {
    if (Memory != nullptr) ::LocalFree(Memory);
  }
  TLocalMemory(const TLocalMemory&) = delete;
  TLocalMemory& operator=(const TLocalMemory&) = delete;
  T* Get() const { return Memory; }
  T** Out() { return &Memory; }

private:
  T* Memory = nullptr;
};

// The system's message for code in the user's language, without the line end and blanks
// after it; empty when the system has none.
inline std::wstring SystemMessage(DWORD code) {
  TLocalMemory<wchar_t> text;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(text.Out()), 0, nullptr);
  std::wstring words = length > 0 && text.Get() != nullptr ? std::wstring(text.Get(), length) : std::wstring();
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ')) words.pop_back();
  return words;
}
