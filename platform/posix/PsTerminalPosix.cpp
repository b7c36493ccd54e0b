// The terminal on POSIX.
#include "PsTerminal.h"

#include <termios.h>
#include <unistd.h>

namespace {

// Turns the terminal's echo off for its lifetime.
class TEchoOff {
public:
  explicit TEchoOff(int fd) : Fd(fd) {
    if (::tcgetattr(Fd, &Saved) != 0) return;
    termios quiet = Saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    Active = ::tcsetattr(Fd, TCSAFLUSH, &quiet) == 0;
  }
  ~TEchoOff() {
    if (Active) (void)::tcsetattr(Fd, TCSAFLUSH, &Saved);
  }
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;
  bool Ok() const { return Active; }

private:
  int Fd;
  termios Saved{};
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

void UseUtf8Console() {}
