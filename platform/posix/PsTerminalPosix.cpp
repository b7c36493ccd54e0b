// The terminal on POSIX.
#include "PsTerminal.h"

#include <unistd.h>

bool IsTerminal(std::FILE* stream) { return stream != nullptr && ::isatty(::fileno(stream)) != 0; }

std::vector<std::string> Utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }

void UseUtf8Console() {}
