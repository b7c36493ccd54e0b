// postaci-send: the window's send command on a terminal, for scripts and for machines
// without a desktop. It does not read or write the settings file. With --save it writes
// the message into a file instead of sending it.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConsoleOptions.h"
#include "ConsoleView.h"
#include "CredentialStore.h"
#include "MailerForm.h"
#include "PasswordSources.h"
#include "PsPlatformFiles.h"
#include "PsSMTP.h"
#include "PsStreams.h"
#include "PsTerminal.h"
#include "PsUtf8.h"

namespace {

enum TExitStatus { exSent = 0, exFailed = 1, exUsage = 2, exWarning = 2, exNotConfirmed = 3, exInterrupted = 130 };

int ExitStatusOf(TSendOutcome outcome) {
  switch (outcome) {
    case TSendOutcome::soSent: return exSent;
    case TSendOutcome::soWarning: return exWarning;
    case TSendOutcome::soNotConfirmed: return exNotConfirmed;
    case TSendOutcome::soFailed:
    case TSendOutcome::soNone: return exFailed;
    case TSendOutcome::soCancelled: return exInterrupted;
  }
  return exFailed;
}

// Bad input that ends the run before anything is sent (exit status 2).
class EUsage : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Up to MaxBodyFileBytes through read(buffer, count) -> bytes read (0 at the end); throws
// EUsage when there is more.
template <typename Reader>
std::string ReadBounded(const std::string& shownName, Reader read) {
  std::string content;
  std::vector<char> chunk(64 * 1024);
  for (;;) {
    const int64_t n = read(chunk.data(), static_cast<int64_t>(chunk.size()));
    if (n <= 0) return content;
    content.append(chunk.data(), static_cast<size_t>(n));
    if (static_cast<int64_t>(content.size()) > MaxBodyFileBytes) {
      throw EUsage("the body file " + shownName + " holds more than 16 MiB");
    }
  }
}

// The body file's UTF-8 text ("-": standard input), at most MaxBodyFileBytes; throws
// EUsage when it is larger, std::runtime_error naming the file when it cannot be read.
std::string ReadBodyFile(const std::string& path) {
  if (path == "-") {
    return ReadBounded("on standard input", [](char* buffer, int64_t count) {
      const size_t n = std::fread(buffer, 1, static_cast<size_t>(count), stdin);
      if (n == 0 && std::ferror(stdin)) throw std::runtime_error("cannot read the body from standard input");
      return static_cast<int64_t>(n);
    });
  }
  try {
    TPlatformFiles& files = DefaultPlatformFiles();
    TPsFileStream file(files.NativePath(path), TPsFileMode::OpenRead);
    return ReadBounded("\"" + path + "\"", [&](char* buffer, int64_t count) { return file.Read(buffer, count); });
  } catch (const EStreamError&) {
    throw std::runtime_error("cannot read the body file \"" + path + "\"");
  }
}

// The text of an option as the logic takes it; throws EUsage when it is not valid UTF-8
// (a byte of another encoding would reach the message as another character).
const std::string& Utf8Option(const std::string& option, const std::string& text) {
  if (!PsUtf8::IsValid(text)) throw EUsage(option + " is not valid UTF-8 text; nothing was sent");
  return text;
}

// Every text option is UTF-8 before anything is read or sent.
void CheckUtf8Options(const TConsoleOptions& options) {
  const std::pair<const char*, const std::string*> texts[] = {
      {"--host", &options.Host},       {"--from", &options.From},         {"--to", &options.To},
      {"--subject", &options.Subject}, {"--attach", &options.Attach},     {"--new-name", &options.NewName},
      {"--user", &options.User},       {"--cafile", &options.CAFile},     {"--password-file", &options.PasswordFile}};
  for (const auto& [option, text] : texts) Utf8Option(option, *text);
  for (const std::string& line : options.BlindCopies) Utf8Option("--bcc", line);
  if (options.Body) Utf8Option("--body", *options.Body);
  if (options.SaveFile) Utf8Option("--save", *options.SaveFile);
  if (options.BodyFile) Utf8Option("--body-file", *options.BodyFile);
}

// --forget-password: the entry of --user, --host and --port goes from the store.
int ForgetPassword(const TConsoleOptions& options) {
  TCredentialStore& store = DefaultCredentialStore();
  if (const std::optional<std::string> reason = store.Unavailable()) {
    std::fprintf(stderr, "postaci-send: no credential store to delete the password from: %s\n", reason->c_str());
    return exFailed;
  }
  const TCredentialKey key = CredentialKeyOf(options.User, options.Host, options.Port);
  store.Erase(key);
  std::printf("postaci-send: no password is stored for %s at %s:%d now\n", key.User.c_str(), key.Host.c_str(),
              static_cast<int>(key.Port));
  return exSent;
}

int Send(const TConsoleOptions& options) {
  CheckUtf8Options(options);
  TSmtpAccess access{options.Security, options.User, std::nullopt, options.CAFile};
  // A message that is only saved logs in nowhere: no password is asked or needed.
  if (!options.User.empty() && !options.SaveFile) {
    access.Password = ConsolePassword(options, stdin, stderr, DefaultCredentialStore());
    if (!access.Password) {
      std::fprintf(stderr, "postaci-send: --user needs a password: set POSTACI_PASSWORD, give --password-file or "
                           "--password-command, let the window remember it, or run on a terminal\n%s",
                   ConsoleUsage());
      return exUsage;
    }
  }
  TConsoleView view(stdout, stderr, stdin);
  // A message that is only saved goes nowhere: there is nothing to confirm.
  view.AnswerYes = options.Yes || options.SaveFile.has_value();
  view.SetUtf8Field(TMailerField::ledHost, options.Host);
  view.SetUtf8Field(TMailerField::ledFrom, options.From);
  view.SetUtf8Field(TMailerField::ledTo, options.To);
  view.SetUtf8Field(TMailerField::ledSubject, options.Subject);
  view.SetUtf8Field(TMailerField::ledAttachment, options.Attach);
  view.SetUtf8Field(TMailerField::Edit2, options.NewName);
  for (const std::string& line : options.BlindCopies) view.AddUtf8BlindCopyLine(line);
  if (options.Body) view.SetUtf8Body(*options.Body);
  if (options.BodyFile) view.SetUtf8Body(Utf8Option("--body-file's content", ReadBodyFile(*options.BodyFile)));

  view.ProgressOnTerminal = IsTerminal(stderr);
  TMailerForm form(view, DefaultPlatformFiles());
  view.Form = &form;
  // Ctrl-C or a termination request cancels the send as "İptal" does (exit 130 or 143);
  // outside a send (at the confirmation) it ends the program with that status at once.
  std::atomic<int> interruptStatus{exInterrupted};
  const TInterruptWatch watch([&form, &interruptStatus](int status) {
    interruptStatus = status;
    if (!form.CancelSend() && form.SendPhase() == TSendPhase::spIdle) std::_Exit(status);
  });
  form.SendPort = options.Port;
  form.Access = std::move(access);
  if (options.TimeoutSeconds) form.SMTP.Timeouts.SetAll(*options.TimeoutSeconds * 1000);
  if (options.SaveFile) form.SaveFilePath = *options.SaveFile;
  form.FormShow();
  form.btnSendMailClick();
  if (form.SendOutcome == TSendOutcome::soCancelled) return interruptStatus;
  return ExitStatusOf(form.SendOutcome);
}

}  // namespace

int main(int argc, char** argv) {
  UseUtf8Console();
  TConsoleOptions options;
  try {
    options = ParseConsoleOptions(Utf8Arguments(argc, argv));
  } catch (const std::invalid_argument& bad) {
    std::fprintf(stderr, "postaci-send: %s\n%s", bad.what(), ConsoleUsage());
    return exUsage;
  }
  if (options.Help) {
    std::fputs(ConsoleUsage(), stdout);
    return exSent;
  }
  if (options.Version) {
    std::fputs(ConsoleVersion().c_str(), stdout);
    return exSent;
  }
  try {
    if (options.ForgetPassword) return ForgetPassword(options);
    return Send(options);
  } catch (const EUsage& bad) {
    std::fputs("postaci-send: ", stderr);
    WriteTerminalLine(stderr, bad.what());
    return exUsage;
  } catch (const EPasswordSourceError& failure) {
    std::fputs("postaci-send: ", stderr);
    WriteTerminalLine(stderr, failure.what() + std::string("; nothing was sent"));
  } catch (const std::exception& failure) {
    std::fputs("postaci-send: ", stderr);
    WriteTerminalLine(stderr, failure.what());
  } catch (...) {
    std::fprintf(stderr, "postaci-send: unknown failure\n");
  }
  return exFailed;
}
