// The platform seam of the tests' child processes: a program started with its standard
// output read through a pipe, stopped by its own id on every way out. Each platform that
// runs such tests implements it in platform/<name>/testsupport/ (POSIX so far).
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace pstest {

class TChildProcess {
public:
  // Starts arguments[0] with the rest as its arguments. Throws std::runtime_error when the
  // program cannot be started.
  explicit TChildProcess(const std::vector<std::string>& arguments);
  // Stops the child: asks it to end, ends it at once when it has not after 5 s, and waits.
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // The child's first output line without its line end, waited for until the deadline;
  // the pipe is then closed (what the child writes later goes nowhere). Throws
  // std::runtime_error when no line comes in time or the output ends first.
  std::string ReadFirstLine(std::chrono::steady_clock::time_point deadline);

private:
  void CloseOutput();

  int Child = -1;   // the process id
  int Output = -1;  // the read end of the pipe
};

}  // namespace pstest
