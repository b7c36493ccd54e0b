#include "ConsoleOptions.h"

#include <charconv>
#include <map>
#include <stdexcept>

namespace {

enum class TOption { Host, From, To, Bcc, Subject, Body, BodyFile, Attach, NewName, Port, Yes, Help, Save, Version };

const std::map<std::string, TOption>& OptionNames() {
  static const std::map<std::string, TOption> names = {
      {"--host", TOption::Host},       {"--from", TOption::From},         {"--to", TOption::To},
      {"--bcc", TOption::Bcc},         {"--subject", TOption::Subject},   {"--body", TOption::Body},
      {"--body-file", TOption::BodyFile}, {"--attach", TOption::Attach},  {"--new-name", TOption::NewName},
      {"--port", TOption::Port},       {"--yes", TOption::Yes},           {"--help", TOption::Help},
      {"--save", TOption::Save},       {"--version", TOption::Version},
  };
  return names;
}

bool TakesValue(TOption option) { return option != TOption::Yes && option != TOption::Help && option != TOption::Version; }

int32_t ParsePort(const std::string& text) {
  int32_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
    throw std::invalid_argument("--port needs a number from 1 to 65535, not \"" + text + "\"");
  }
  return port;
}

void Apply(TConsoleOptions& options, TOption option, const std::string& value) {
  switch (option) {
    case TOption::Host: options.Host = value; break;
    case TOption::From: options.From = value; break;
    case TOption::To: options.To = value; break;
    case TOption::Bcc: options.BlindCopies.push_back(value); break;
    case TOption::Subject: options.Subject = value; break;
    case TOption::Body: options.Body = value; break;
    case TOption::BodyFile: options.BodyFile = value; break;
    case TOption::Attach: options.Attach = value; break;
    case TOption::NewName: options.NewName = value; break;
    case TOption::Port: options.Port = ParsePort(value); break;
    case TOption::Yes: options.Yes = true; break;
    case TOption::Help: options.Help = true; break;
    case TOption::Save: options.SaveFile = value; break;
    case TOption::Version: options.Version = true; break;
  }
}

}  // namespace

TConsoleOptions ParseConsoleOptions(const std::vector<std::string>& arguments) {
  TConsoleOptions options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::optional<std::string> value;
    if (const size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const auto found = OptionNames().find(name);
    if (found == OptionNames().end()) throw std::invalid_argument("unknown argument \"" + arguments[i] + "\"");
    if (!TakesValue(found->second)) {
      if (value) throw std::invalid_argument(name + " takes no value");
    } else if (!value) {
      if (i + 1 >= arguments.size()) throw std::invalid_argument(name + " needs a value");
      value = arguments[++i];
    }
    Apply(options, found->second, value.value_or(""));
  }
  if (options.Body && options.BodyFile) throw std::invalid_argument("give either --body or --body-file, not both");
  return options;
}

const char* ConsoleUsage() {
  return "Usage: postaci-send --host HOST --from ADDRESS --to ADDRESSES --subject TEXT [options]\n"
         "Sends one e-mail through the SMTP server HOST, as the Postaci window does.\n"
         "\n"
         "  --host HOST        SMTP server name or address\n"
         "  --from ADDRESS     sender address\n"
         "  --to ADDRESSES     recipients, separated by commas\n"
         "  --bcc ADDRESS      one blind-copy line (repeatable)\n"
         "  --subject TEXT     subject\n"
         "  --body TEXT        message text (line breaks allowed)\n"
         "  --body-file PATH   message text read from a UTF-8 file\n"
         "  --attach PATH      file to attach; it is copied to ~/dokumler first\n"
         "  --new-name NAME    name of the copy (and of the attachment)\n"
         "  --port N           server port (default 25)\n"
         "  --yes              send without asking for confirmation\n"
         "  --save FILE        write the message to FILE (.eml) instead of sending it;\n"
         "                     no server is needed and nothing is asked\n"
         "  --help             this text\n"
         "  --version          the program's version\n"
         "\n"
         "Status lines go to standard output, oldest first; warnings to standard error.\n"
         "Exit status: 0 sent (or saved), 1 failed, 2 warning or bad usage, 3 not confirmed.\n";
}

std::string ConsoleVersion() { return "postaci-send " POSTACI_VERSION "\n"; }
