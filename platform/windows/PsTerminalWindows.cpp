// The terminal on Windows: a console handle (a pipe or a file is no terminal).
#include "PsTerminal.h"

#include <io.h>
#include <windows.h>

#include <atomic>
#include <mutex>

#include <shellapi.h>

#include "PsSystemMessage.h"
#include "PsWideText.h"

// Terminal queries and input through the console API, with text handed to callers as UTF-8. The
// hidden-line reader first asks IsTerminal, so a pipe or file yields no value before any prompt is
// written. Arguments and typed lines are taken as UTF-16 and converted at the end.
bool IsTerminal(std::FILE* stream) {
  if (stream == nullptr) return false;
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != FALSE;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  const TLocalMemory<wchar_t*> wide(::CommandLineToArgvW(::GetCommandLineW(), &count));
  if (wide.Get() == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(WideToUtf8(wide.Get()[i]));
  return arguments;
}

std::optional<std::string> Utf8Environment(const char* name) {
  const std::wstring wideName = Utf8ToWide(name);
  const DWORD size = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) {
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(size, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
  if (length >= size) return std::nullopt;  // changed between the two calls
  value.resize(length);
  return WideToUtf8(value);
}

void UseUtf8Console() {
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCP(CP_UTF8);
}

std::optional<std::string> ReadLineWithoutEcho(std::FILE* in, std::FILE* out, const std::string& prompt) {
  if (!IsTerminal(in)) return std::nullopt;
  const HANDLE console = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(in)));
  DWORD mode = 0;
  if (::GetConsoleMode(console, &mode) == FALSE) return std::nullopt;
  std::wstring line;
  bool ended = false;
  {
    // Echo goes off before the prompt shows and comes back on every way out.
    struct TRestoreMode {
      HANDLE Console;
      DWORD Mode;
      ~TRestoreMode() { ::SetConsoleMode(Console, Mode); }
    } restore{console, mode};
    // Line input stays on, so the console handles Backspace itself and the reads below return only
    // after Enter.
    if (::SetConsoleMode(console, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT) == FALSE)
      return std::nullopt;
    std::fputs(prompt.c_str(), out);
    std::fflush(out);
    for (;;) {
      wchar_t c = 0;
      DWORD got = 0;
      if (::ReadConsoleW(console, &c, 1, &got, nullptr) == FALSE || got == 0) {
        ended = true;
        break;
      }
      if (c == L'\n') break;
      // Enter arrives as CR LF: "ab\r\n" gives "ab".
      if (c != L'\r') line += c;
    }
  }
  std::fputc('\n', out);  // the Enter the user typed was not echoed
  std::fflush(out);
  // Enter alone returns an empty string; input that ends or fails before any character returns no
  // value.
  if (ended && line.empty()) return std::nullopt;
  return WideToUtf8(line);
}

// The console runs the control handler on a thread of its own. One watch at a time.
struct TInterruptWatch::TImpl {
  std::function<void(int)> OnFirst;
  std::atomic<int> Seen{0};
};

namespace {
std::mutex WatchLock;
TInterruptWatch::TImpl* CurrentWatch = nullptr;

BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  const std::lock_guard<std::mutex> hold(WatchLock);
  if (CurrentWatch == nullptr) return FALSE;
  const int status = type == CTRL_CLOSE_EVENT ? 143 : 130;
  if (CurrentWatch->Seen.fetch_add(1) == 0) {
    CurrentWatch->OnFirst(status);
  } else if (type != CTRL_CLOSE_EVENT) {
    ::ExitProcess(130);
  }
  return TRUE;
}
}  // namespace

TInterruptWatch::TInterruptWatch(std::function<void(int)> onFirst) : Impl(std::make_unique<TImpl>()) {
  Impl->OnFirst = std::move(onFirst);
  {
    const std::lock_guard<std::mutex> hold(WatchLock);
    CurrentWatch = Impl.get();
  }
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

TInterruptWatch::~TInterruptWatch() {
  ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  const std::lock_guard<std::mutex> hold(WatchLock);
  CurrentWatch = nullptr;
}
