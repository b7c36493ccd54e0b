// The terminal facilities the console front-end uses.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The stream is connected to an interactive terminal.
bool IsTerminal(std::FILE* stream);

// The program's arguments after its name, in UTF-8 (on Windows from the wide command
// line, so that no character is lost to the ANSI code page).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Makes a console show and read the UTF-8 the program writes and reads (a terminal of
// another platform already speaks it).
void UseUtf8Console();
