// postaci-send: the window's send command on a terminal, for scripts and for machines
// without a desktop. It does not read or write the settings file.
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "PsCodePage.h"
#include "ConsoleOptions.h"
#include "ConsoleView.h"
#include "MailerForm.h"
#include "PsPlatformFiles.h"
#include "PsTerminal.h"

namespace {

enum TExitStatus { exSent = 0, exFailed = 1, exUsage = 2, exWarning = 2, exNotConfirmed = 3 };

int ExitStatusOf(TSendOutcome outcome) {
  switch (outcome) {
    case TSendOutcome::soSent: return exSent;
    case TSendOutcome::soWarning: return exWarning;
    case TSendOutcome::soNotConfirmed: return exNotConfirmed;
    case TSendOutcome::soFailed:
    case TSendOutcome::soNone: return exFailed;
  }
  return exFailed;
}

// The body file's UTF-8 text; throws std::runtime_error naming the file.
std::string ReadBodyFile(const std::string& path) {
  std::string content;
  if (!DefaultPlatformFiles().ReadSmallFile(Utf8ToAnsi(path), content)) {
    throw std::runtime_error(Utf8ToAnsi("cannot read the body file \"" + path + "\""));
  }
  return content;
}

int Send(const TConsoleOptions& options) {
  TConsoleView view(stdout, stderr, stdin);
  view.AnswerYes = options.Yes;
  view.SetUtf8Field(TMailerField::ledHost, options.Host);
  view.SetUtf8Field(TMailerField::ledFrom, options.From);
  view.SetUtf8Field(TMailerField::ledTo, options.To);
  view.SetUtf8Field(TMailerField::ledSubject, options.Subject);
  view.SetUtf8Field(TMailerField::ledAttachment, options.Attach);
  view.SetUtf8Field(TMailerField::Edit2, options.NewName);
  for (const std::string& line : options.BlindCopies) view.AddUtf8BlindCopyLine(line);
  if (options.Body) view.SetUtf8Body(*options.Body);
  if (options.BodyFile) view.SetUtf8Body(ReadBodyFile(*options.BodyFile));

  TMailerForm form(view, DefaultPlatformFiles());
  view.Form = &form;
  form.SendPort = options.Port;
  form.FormShow();
  form.btnSendMailClick();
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
  try {
    return Send(options);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "postaci-send: %s\n", AnsiToUtf8(failure.what()).c_str());
  } catch (...) {
    std::fprintf(stderr, "postaci-send: unknown failure\n");
  }
  return exFailed;
}
