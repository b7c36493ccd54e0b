// The password command on POSIX: /bin/sh -c in a process group of its own (so that the
// bound ends the shell and what it started), its output through a pipe.
#include "PasswordCommand.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "PsRetryPosix.h"

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

int MillisecondsLeft(TClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

class TFd {
public:
  explicit TFd(int fd = -1) : Fd(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return Fd; }
  void Close() {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
  }

private:
  int Fd;
};

// The started shell; a group still running when the object goes (a failure on the way) is
// ended and reaped, so no process outlives the run.
class TChild {
public:
  explicit TChild(pid_t pid) : Pid(pid) {}
  ~TChild() {
    if (Pid <= 0) return;
    ::kill(-Pid, SIGKILL);
    int status = 0;
    (void)RetryOnInterrupt([&] { return ::waitpid(Pid, &status, 0); });
  }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  // The wait status once it has ended within the time left, else nothing.
  bool WaitUntil(TClock::time_point deadline, int& status) {
    for (;;) {
      const pid_t done = RetryOnInterrupt([&] { return ::waitpid(Pid, &status, WNOHANG); });
      if (done == Pid) {
        Pid = -1;
        return true;
      }
      if (done < 0 || MillisecondsLeft(deadline) == 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

private:
  pid_t Pid;
};

pid_t StartShell(const std::string& command, int outputFd) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  ::posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
  // A group of its own; SIGPIPE at its default, whatever this process does with it.
  sigset_t defaults;
  ::sigemptyset(&defaults);
  ::sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  char shell[] = "/bin/sh";
  char dashC[] = "-c";
  std::string line = command;
  char* arguments[] = {shell, dashC, line.data(), nullptr};
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, shell, &actions, &attributes, arguments, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (error != 0) throw ECommandStartError(std::string("/bin/sh could not be started: ") + std::strerror(error));
  return pid;
}

// Reads into run.Output until a line end, the end of the output, the limit or the
// deadline; false when the deadline came first.
bool ReadFirstLine(int fd, size_t limit, TClock::time_point deadline, TCommandRun& run) {
  char chunk[512];
  while (run.Output.size() < limit) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = RetryOnInterrupt([&] { return ::poll(&ready, 1, MillisecondsLeft(deadline)); });
    if (polled == 0) return false;
    if (polled < 0) return true;
    const size_t room = std::min(sizeof chunk, limit - run.Output.size());
    const ssize_t n = RetryOnInterrupt([&] { return ::read(fd, chunk, room); });
    if (n <= 0) return true;
    const char* end = static_cast<const char*>(std::memchr(chunk, '\n', static_cast<size_t>(n)));
    run.Output.append(chunk, end != nullptr ? static_cast<size_t>(end - chunk + 1) : static_cast<size_t>(n));
    if (end != nullptr) return true;
  }
  run.LimitReached = true;
  return true;
}

std::string EndText(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

}  // namespace

TCommandRun RunPasswordCommand(const std::string& command, int timeoutMs, size_t limit) {
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw ECommandStartError(std::string("no pipe: ") + std::strerror(errno));
  TFd readEnd(fds[0]);
  TFd writeEnd(fds[1]);
  TChild child(StartShell(command, writeEnd.Get()));
  writeEnd.Close();

  TCommandRun run;
  const bool inTime = ReadFirstLine(readEnd.Get(), limit, deadline, run);
  const bool stoppedEarly = !run.Output.empty() && run.Output.back() == '\n';
  readEnd.Close();  // a command that goes on printing gets SIGPIPE
  // Output without a line end within the limit is refused: the command is not waited for
  // (the child's destructor ends its group).
  if (run.LimitReached) {
    run.End = "ended after " + std::to_string(limit) + " bytes";
    return run;
  }
  int status = 0;
  if (!inTime || !child.WaitUntil(deadline, status)) {
    run.TimedOut = true;
    run.End = "ended after " + std::to_string(timeoutMs / 1000) + " s";
    return run;  // the child's destructor ends the group
  }
  run.End = EndText(status);
  // Ended by the pipe closed after its line: SIGPIPE, or the shell's 128 + SIGPIPE for a
  // command it ran as its child.
  const bool brokenPipe = stoppedEarly && ((WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) ||
                                           (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGPIPE));
  run.Succeeded = (WIFEXITED(status) && WEXITSTATUS(status) == 0) || brokenPipe;
  return run;
}
