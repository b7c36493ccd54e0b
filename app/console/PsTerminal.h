// The terminal facilities the console front-end uses.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The stream is connected to an interactive terminal.
bool IsTerminal(std::FILE* stream);
// Writes prompt to out, then reads one line from the terminal in with its echo turned off
// (and restored before returning, also on failure), so a password typed shows nowhere.
// The line without its line end; nothing at the end of input or when in is no terminal.
std::optional<std::string> ReadLineWithoutEcho(std::FILE* in, std::FILE* out, const std::string& prompt);

// The program's arguments after its name, in UTF-8 (on Windows from the wide command
// line, so that no character is lost to the ANSI code page).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// An environment variable's value in UTF-8 (on Windows from the wide environment, so
// that no character is lost to the ANSI code page); nothing when it is not set.
std::optional<std::string> Utf8Environment(const char* name);

// Makes a console show and read the UTF-8 the program writes and reads (a terminal of
// another platform already speaks it).
void UseUtf8Console();

// While it lives, the interrupt (Ctrl-C) and the termination request no longer end the
// program: the first one calls onFirst, on a thread of the watch, with the exit status
// the request stands for (130 for the interrupt, 143 for the termination). A second
// interrupt ends the program at once with 130. Create it before the threads it must
// cover (they inherit the blocked signals); throws std::runtime_error when it cannot watch.
class TInterruptWatch {
public:
  explicit TInterruptWatch(std::function<void(int exitStatus)> onFirst);
  ~TInterruptWatch();
  TInterruptWatch(const TInterruptWatch&) = delete;
  TInterruptWatch& operator=(const TInterruptWatch&) = delete;

  struct TImpl;

private:
  std::unique_ptr<TImpl> Impl;
};
