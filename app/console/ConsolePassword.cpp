#include "ConsolePassword.h"

#include <stdexcept>

#include "ConsoleOptions.h"
#include "PsPlatformFiles.h"
#include "PsTerminal.h"

namespace {

constexpr const char* kPasswordVariable = "POSTACI_PASSWORD";
// The most of the password file that is read: its first line must end within it.
constexpr int64_t kMaxPasswordFileBytes = 4096;

std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  // A file with Windows line ends gives "abc" for "abc\r\n"; other blanks stay part of the
  // password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The first line of the file, of which at most kMaxPasswordFileBytes are read; throws
// std::runtime_error naming the file and the reason.
std::string PasswordFileLine(const std::string& utf8Path) {
  std::string content;
  const TBoundedRead read = DefaultPlatformFiles().ReadBoundedFile(utf8Path, content, kMaxPasswordFileBytes);
  const std::string named = "the password file \"" + utf8Path + "\"";
  switch (read) {
    case TBoundedRead::Read: return FirstLine(content);
    case TBoundedRead::TooLarge:
      if (content.find('\n') != std::string::npos) return FirstLine(content);
      throw std::runtime_error("the first line of " + named + " is longer than 4 KiB");
    case TBoundedRead::NotRegular: throw std::runtime_error(named + " is not a regular file");
    case TBoundedRead::Unreadable: break;
  }
  throw std::runtime_error("cannot read " + named);
}

}  // namespace

std::optional<std::string> ConsolePassword(const TConsoleOptions& options, std::FILE* in, std::FILE* out) {
  if (auto fromEnvironment = Utf8Environment(kPasswordVariable)) return fromEnvironment;
  if (!options.PasswordFile.empty()) return PasswordFileLine(options.PasswordFile);
  return ReadLineWithoutEcho(in, out, "Password for " + options.User + ": ");
}
