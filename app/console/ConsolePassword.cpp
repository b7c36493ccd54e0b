#include "ConsolePassword.h"

#include <cstdlib>
#include <stdexcept>

#include "ConsoleOptions.h"
#include "PsPlatformFiles.h"
#include "PsTerminal.h"

namespace {

constexpr const char* kPasswordVariable = "POSTACI_PASSWORD";

std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::optional<std::string> ConsolePassword(const TConsoleOptions& options, std::FILE* in, std::FILE* out) {
  if (const char* fromEnvironment = std::getenv(kPasswordVariable)) return std::string(fromEnvironment);
  if (!options.PasswordFile.empty()) {
    std::string content;
    if (!DefaultPlatformFiles().ReadSmallFile(options.PasswordFile, content))
      throw std::runtime_error("cannot read the password file \"" + options.PasswordFile + "\"");
    return FirstLine(content);
  }
  return ReadLineWithoutEcho(in, out, "Password for " + options.User + ": ");
}
