// The terminal on POSIX.
#include "PsTerminal.h"

#include <cstdlib>

#include <array>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// The terminal's state before the prompt, for a signal that ends the program while the
// echo is off (Ctrl-C at the password prompt): the handler puts it back, then the signal
// takes its default course. The handler reads the descriptor, a volatile sig_atomic_t as a
// handler may read; the state is written before the descriptor is set and the handlers are
// installed, and not while they are.
volatile std::sig_atomic_t RestoreFd = -1;
termios RestoreState{};
constexpr std::array<int, 4> EndingSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RestoreEchoAndEnd(int signal) {
  const int fd = RestoreFd;
  if (fd >= 0) (void)::tcsetattr(fd, TCSAFLUSH, &RestoreState);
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

// The two signals are blocked (in this thread and the threads it starts later) and read
// from a signal descriptor by a thread of the watch; an event descriptor ends that thread.
struct TInterruptWatch::TImpl {
  sigset_t Watched{};
  sigset_t Previous{};
  int Signals = -1;
  int Stop = -1;
  std::thread Reader;

  void Read(const std::function<void(int)>& onFirst) const {
    bool first = true;
    for (;;) {
      pollfd waits[2] = {{Signals, POLLIN, 0}, {Stop, POLLIN, 0}};
      if (::poll(waits, 2, -1) == -1) continue;
      if (waits[1].revents != 0) return;
      signalfd_siginfo info{};
      if (::read(Signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
      const int status = info.ssi_signo == SIGTERM ? 143 : 130;
      if (!first && info.ssi_signo == SIGINT) ::_exit(130);
      if (first) onFirst(status);
      first = false;
    }
  }
};

TInterruptWatch::TInterruptWatch(std::function<void(int)> onFirst) : Impl(std::make_unique<TImpl>()) {
  sigemptyset(&Impl->Watched);
  sigaddset(&Impl->Watched, SIGINT);
  sigaddset(&Impl->Watched, SIGTERM);
  Impl->Signals = ::signalfd(-1, &Impl->Watched, SFD_CLOEXEC);
  Impl->Stop = ::eventfd(0, EFD_CLOEXEC);
  if (Impl->Signals == -1 || Impl->Stop == -1 || ::pthread_sigmask(SIG_BLOCK, &Impl->Watched, &Impl->Previous) != 0) {
    if (Impl->Signals != -1) ::close(Impl->Signals);
    if (Impl->Stop != -1) ::close(Impl->Stop);
    throw std::runtime_error("cannot watch for interrupts");
  }
  Impl->Reader = std::thread([impl = Impl.get(), onFirst = std::move(onFirst)] { impl->Read(onFirst); });
}

TInterruptWatch::~TInterruptWatch() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t r = ::write(Impl->Stop, &one, sizeof one);
  Impl->Reader.join();
  ::close(Impl->Signals);
  ::close(Impl->Stop);
  ::pthread_sigmask(SIG_SETMASK, &Impl->Previous, nullptr);
}
