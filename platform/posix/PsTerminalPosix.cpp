// The terminal on POSIX.
#include "PsTerminal.h"

#include <unistd.h>

bool IsTerminal(std::FILE* stream) { return stream != nullptr && ::isatty(::fileno(stream)) != 0; }
