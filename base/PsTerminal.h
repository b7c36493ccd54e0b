// The terminal facilities the console front-end uses.
#pragma once

#include <cstdio>

// The stream is connected to an interactive terminal.
bool IsTerminal(std::FILE* stream);
