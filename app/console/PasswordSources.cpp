/*
 * Finds the login password by calling a row of source functions until one returns a value. A
 * source returns nothing to pass the turn on, and throws EPasswordSourceError when a file or
 * command the user named fails, which ends the search instead of trying the next source. The
 * credential store is milder: its read failure is printed and the terminal is asked. The sources
 * share one context of references and streams, which is valid only during the call of
 * ConsolePassword.
 */
#include "PasswordSources.h"

#include "ConsoleOptions.h"
#include "CredentialStore.h"
#include "PasswordCommand.h"
#include "PsPlatformFiles.h"
#include "PsTerminal.h"
#include "SecretMemory.h"

namespace {

constexpr const char* kPasswordVariable = "POSTACI_PASSWORD";
// The most of the password file that is read: its first line must end within it.
constexpr int64_t kMaxPasswordFileBytes = 4096;

struct TSourceContext {
  const TConsoleOptions& Options;
  std::FILE* In;
  std::FILE* Out;
  TCredentialStore& Store;
};

using TSource = std::optional<std::string> (*)(const TSourceContext&);

// Text without a line end is returned whole, because substr then runs to the end. One CR before
// the LF is dropped, so "abc\r\nx" gives "abc".
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> FromEnvironment(const TSourceContext&) {
  return Utf8Environment(kPasswordVariable);
}

// The first line of the file, of which at most kMaxPasswordFileBytes are read.
std::optional<std::string> FromFile(const TSourceContext& context) {
  const std::string& path = context.Options.PasswordFile;
  if (path.empty()) return std::nullopt;
  TWipedText content;
  const TBoundedRead read = DefaultPlatformFiles().ReadBoundedFile(path, content.Text, kMaxPasswordFileBytes);
  const std::string named = "the password file \"" + path + "\"";
  switch (read) {
    // An empty file gives an empty password, which counts as found and ends the search; the
    // command source treats an empty line as an error.
    case TBoundedRead::Read: return FirstLine(content.Text);
    case TBoundedRead::TooLarge:
      // A large file is no failure in itself: a line end within the part that was read proves that
      // the first line is complete.
      if (content.Text.find('\n') != std::string::npos) return FirstLine(content.Text);
      throw EPasswordSourceError("the first line of " + named + " is longer than 4 KiB");
    case TBoundedRead::NotRegular: throw EPasswordSourceError(named + " is not a regular file");
    case TBoundedRead::Unreadable: break;
  }
  throw EPasswordSourceError("cannot read " + named);
}

// The command's text is not repeated in a failure: it may hold a secret of its own.
std::optional<std::string> FromCommand(const TSourceContext& context) {
  const std::string& command = context.Options.PasswordCommand;
  if (command.empty()) return std::nullopt;
  TCommandRun run;
  try {
    run = RunPasswordCommand(command, PasswordCommandTimeoutMs, PasswordCommandLimit);
  } catch (const ECommandStartError& failure) {
    throw EPasswordSourceError(std::string("the password command could not be started: ") + failure.what());
  }
  // The output moves into its holder before the checks, so the throws below also leave through the
  // holder's destructor.
  const TWipedText output(std::move(run.Output));
  // The order of these checks picks the most telling message: a command ended at the time bound or
  // the byte limit is reported as such before its exit status is looked at.
  if (run.TimedOut)
    throw EPasswordSourceError("the password command did not end within " +
                               std::to_string(PasswordCommandTimeoutMs / 1000) + " s and was ended");
  if (run.LimitReached)
    throw EPasswordSourceError("the password command printed " + std::to_string(PasswordCommandLimit) +
                               " bytes without a line end");
  if (!run.Succeeded) throw EPasswordSourceError("the password command failed (" + run.End + ")");
  std::string line = FirstLine(output.Text);
  if (line.empty()) throw EPasswordSourceError("the password command printed no password");
  return line;
}

std::optional<std::string> FromStore(const TSourceContext& context) {
  if (context.Store.Unavailable()) return std::nullopt;
  const TConsoleOptions& options = context.Options;
  try {
    // The port is part of the key, so a password stored for port 587 is not found with 465.
    // ParseConsoleOptions has already filled in the default port here.
    return context.Store.Read(CredentialKeyOf(options.User, options.Host, options.Port));
  } catch (const ECredentialStoreError& failure) {
    std::fprintf(context.Out, "postaci-send: %s\n", failure.what());
    return std::nullopt;
  }
}

std::optional<std::string> FromTerminal(const TSourceContext& context) {
  return ReadLineWithoutEcho(context.In, context.Out, "Password for " + context.Options.User + ": ");
}

}  // namespace

std::optional<std::string> ConsolePassword(const TConsoleOptions& options, std::FILE* in, std::FILE* out,
                                           TCredentialStore& store) {
  // The order of this array is the precedence. The terminal comes last because it waits for
  // someone to type; a source placed after it would run only when the terminal gave nothing.
  static constexpr TSource kSources[] = {FromEnvironment, FromFile, FromCommand, FromStore, FromTerminal};
  const TSourceContext context{options, in, out, store};
  for (const TSource source : kSources) {
    // The test is whether a value is present, not whether it is non-empty. Later sources are not
    // called, so a named file is not even opened when the environment gives the password.
    if (std::optional<std::string> password = source(context)) {
      KeepSecretsOutOfCoreDumps();
      return password;
    }
  }
  return std::nullopt;
}
