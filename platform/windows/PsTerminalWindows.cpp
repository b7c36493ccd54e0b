// The terminal on Windows: a console handle (a pipe or a file is no terminal).
#include "PsTerminal.h"

#include <io.h>
#include <windows.h>

bool IsTerminal(std::FILE* stream) {
  if (stream == nullptr) return false;
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != FALSE;
}
