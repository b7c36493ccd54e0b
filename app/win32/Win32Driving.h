// Helpers of the programs that drive the real window (the smoke test's driver and the
// screenshot tool): typing as a keyboard would, one character message at a time, and
// printing UTF-8 for the script that runs them.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#include "Win32Look.h"

inline void PrintUtf8(const std::wstring& text) {
  std::fputs(ToUtf8(text).c_str(), stdout);
  std::fflush(stdout);
}

inline void TypeInto(HWND control, const std::string& utf8) {
  for (const wchar_t c : FromUtf8(utf8)) {
    if (c == L'\n') {
      ::PostMessageW(control, WM_KEYDOWN, VK_RETURN, 0);
      ::PostMessageW(control, WM_CHAR, L'\r', 0);
    } else {
      ::PostMessageW(control, WM_CHAR, c, 0);
    }
  }
}
