// The terminal on POSIX.
#include "PsTerminal.h"

#include <cstdlib>

#include <array>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal's state before the prompt, for a signal that ends the program while the
// echo is off (Ctrl-C at the password prompt): the handler puts it back, then the signal
// takes its default course.
int RestoreFd = -1;
termios RestoreState{};
constexpr std::array<int, 4> EndingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RestoreEchoAndEnd(int signal) {
  if (RestoreFd >= 0) (void)::tcsetattr(RestoreFd, TCSAFLUSH, &RestoreState);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Turns the terminal's echo off for its lifetime, also against the signals that end it.
class TEchoOff {
public:
  explicit TEchoOff(int fd) : Fd(fd) {
    if (::tcgetattr(Fd, &Saved) != 0) return;
    RestoreState = Saved;
    RestoreFd = Fd;
    struct sigaction restore {};
    restore.sa_handler = RestoreEchoAndEnd;
    ::sigemptyset(&restore.sa_mask);
    for (size_t i = 0; i < EndingSignals.size(); ++i) ::sigaction(EndingSignals[i], &restore, &Previous[i]);
    Guarded = true;
    termios quiet = Saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    Active = ::tcsetattr(Fd, TCSAFLUSH, &quiet) == 0;
  }
  ~TEchoOff() {
    if (Active) (void)::tcsetattr(Fd, TCSAFLUSH, &Saved);
    if (!Guarded) return;
    for (size_t i = 0; i < EndingSignals.size(); ++i) ::sigaction(EndingSignals[i], &Previous[i], nullptr);
    RestoreFd = -1;
  }
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;
  bool Ok() const { return Active; }

private:
  int Fd;
  termios Saved{};
  std::array<struct sigaction, EndingSignals.size()> Previous{};
  bool Guarded = false;  // the signal handlers are in place
  bool Active = false;
};

}  // namespace

bool IsTerminal(std::FILE* stream) { return stream != nullptr && ::isatty(::fileno(stream)) != 0; }

std::optional<std::string> ReadLineWithoutEcho(std::FILE* in, std::FILE* out, const std::string& prompt) {
  if (!IsTerminal(in)) return std::nullopt;
  std::string line;
  bool ended = false;
  {
    // Echo goes off before the prompt shows: what is typed after it is neither shown nor
    // dropped by the switch.
    const TEchoOff echoOff(::fileno(in));
    if (!echoOff.Ok()) return std::nullopt;
    std::fputs(prompt.c_str(), out);
    std::fflush(out);
    for (int c = std::fgetc(in); c != '\n'; c = std::fgetc(in)) {
      if (c == EOF) {
        ended = true;
        break;
      }
      line += static_cast<char>(c);
    }
  }
  std::fputc('\n', out);  // the Enter the user typed was not echoed
  std::fflush(out);
  if (ended && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}
std::vector<std::string> Utf8Arguments(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }

std::optional<std::string> Utf8Environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void UseUtf8Console() {}
