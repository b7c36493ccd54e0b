// The password of postaci-send's --user, which never appears on its command line. The
// sources are asked in this order, and the first that gives one is used:
//   1. the environment variable POSTACI_PASSWORD;
//   2. the first line of --password-file (at most 4 KiB of it are read);
//   3. the first line the command of --password-command prints;
//   4. the password the window stored for this user, host and port ("Parolayı hatırla");
//   5. the terminal, asked without echo.
#pragma once

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

struct TConsoleOptions;
class TCredentialStore;

// A source that was named (a file, a command) could not give the password; the message
// says why and never holds the password or the command's output.
class EPasswordSourceError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The bound and the most read of --password-command.
inline constexpr int PasswordCommandTimeoutMs = 30 * 1000;
inline constexpr size_t PasswordCommandLimit = 4 * 1024;

// The password from the first source that gives one (UTF-8), nothing when none does (no
// terminal to ask on). The terminal prompt goes to out; a stored password that cannot be
// read is reported on out and the terminal asked. Throws EPasswordSourceError.
std::optional<std::string> ConsolePassword(const TConsoleOptions& options, std::FILE* in, std::FILE* out,
                                           TCredentialStore& store);
