// The tests' child processes on POSIX: fork and exec with standard output on a pipe, a
// bounded poll for the first line, SIGTERM and then SIGKILL by the child's PID.
#include "PsTestProcess.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pstest {

namespace {

// True when the child has ended (and was waited for) within the limit.
bool WaitForExit(pid_t child, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t r = waitpid(child, &status, WNOHANG);
    // WNOHANG makes waitpid return 0 while the child still runs, so the loop sleeps 20 ms and asks
    // again; ECHILD means there is no such child left to wait for, which counts as ended.
    if (r == child || (r < 0 && errno == ECHILD)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

TChildProcess::TChildProcess(const std::vector<std::string>& arguments) {
  std::vector<std::string> args = arguments;
  std::vector<char*> argv;
  // The pointers lead into args, which must not grow or go away before execv has used them.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  Child = fork();
  if (Child < 0) {
    close(pipeFds[0]);
    close(pipeFds[1]);
    throw std::runtime_error("fork failed");
  }
  if (Child == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    execv(argv[0], argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent. The parent sees just the end of the output.
    _exit(127);
  }
  // While the parent held a write end, read would never report the end of the output.
  close(pipeFds[1]);
  Output = pipeFds[0];
}

TChildProcess::~TChildProcess() {
  CloseOutput();
  // kill takes 0 and -1 as process groups, not as one child.
  if (Child <= 0) return;
  kill(Child, SIGTERM);
  if (!WaitForExit(Child, std::chrono::seconds(5))) {
    kill(Child, SIGKILL);
    WaitForExit(Child, std::chrono::seconds(5));
  }
}

void TChildProcess::CloseOutput() {
  if (Output >= 0) close(Output);
  Output = -1;
}

std::string TChildProcess::ReadFirstLine(std::chrono::steady_clock::time_point deadline) {
  std::string line;
  while (line.find('\n') == std::string::npos) {
    // Rounds toward zero: with 0.6 ms left the count is 0 and the wait is over.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || Output < 0) {
      CloseOutput();
      throw std::runtime_error("the child printed no line in time");
    }
    pollfd p{Output, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    // A timeout or an interrupted poll goes back to the deadline check.
    if (ready <= 0) continue;
    char buffer[64];
    ssize_t n = read(Output, buffer, sizeof buffer);
    if (n <= 0) {
      CloseOutput();
      throw std::runtime_error("the child ended before printing a line");
    }
    line.append(buffer, static_cast<size_t>(n));
  }
  CloseOutput();
  // Bytes read past the line end are dropped: "ready\nmore" gives "ready". With the pipe now
  // closed, a second call throws.
  return line.substr(0, line.find('\n'));
}

}  // namespace pstest
