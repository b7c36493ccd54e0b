// Running the command of --password-command: through the platform's shell (/bin/sh -c,
// cmd /c), its standard output read through a pipe, its standard input and error output
// those of postaci-send (so it can ask on the terminal and report its own failures).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

// How the command ended and what it printed.
struct TCommandRun {
  std::string Output;      // what was read: up to and including the first LF, at most the limit
  bool LimitReached = false;  // the limit was read without a line end: it was ended at once
  bool TimedOut = false;      // it had not ended at the bound and was ended, with its children
  bool Succeeded = false;     // it ended with exit status 0 (or by the broken pipe after its line was read)
  std::string End;            // how it ended: "exit status 3", "signal 9"
};

// The command could not be started at all.
class ECommandStartError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Runs the UTF-8 command line, reads its output until the first line end, the end of its
// output or limit bytes, and waits for its end; a command still running after timeoutMs
// (counted from its start) is ended together with the processes it started. The pipe is
// closed as soon as reading stops, so a command that goes on printing ends by the broken
// pipe. Throws ECommandStartError.
TCommandRun RunPasswordCommand(const std::string& command, int timeoutMs, size_t limit);
