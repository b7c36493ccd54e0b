/*
 * Turns the arguments of postaci-send into one TConsoleOptions and supplies the usage and version
 * texts. Each argument is split into a name and a value, the name is looked up in a static table,
 * and one switch stores the value. Rules that join two options are checked after the loop, so the
 * order of typing does not matter to them. Bad usage leaves as std::invalid_argument, so a caller
 * gets a complete set of options or none. A new option needs an enumerator, a table row, a case in
 * Apply, a usage line and, when it is a flag, an entry in TakesValue.
 */
#include "ConsoleOptions.h"

#include <charconv>
#include <map>
#include <stdexcept>

namespace {

enum class TOption {
  Host, From, To, Bcc, Subject, Body, BodyFile, Attach, NewName, Port, Timeout, Security, User, PasswordFile, CAFile,
  PasswordCommand, ForgetPassword, Yes, Help, Save, Version
};

// The table is built on the first call and lives until the program ends, so the returned reference
// and the iterators into it stay valid.
const std::map<std::string, TOption>& OptionNames() {
  static const std::map<std::string, TOption> names = {
      {"--host", TOption::Host},       {"--from", TOption::From},         {"--to", TOption::To},
      {"--bcc", TOption::Bcc},         {"--subject", TOption::Subject},   {"--body", TOption::Body},
      {"--body-file", TOption::BodyFile}, {"--attach", TOption::Attach},  {"--new-name", TOption::NewName},
      {"--port", TOption::Port},       {"--timeout", TOption::Timeout},   {"--yes", TOption::Yes},
      {"--help", TOption::Help},       {"--save", TOption::Save},         {"--version", TOption::Version},
      {"--security", TOption::Security}, {"--user", TOption::User},       {"--password-file", TOption::PasswordFile},
      {"--cafile", TOption::CAFile},   {"--password-command", TOption::PasswordCommand},
      {"--forget-password", TOption::ForgetPassword},
  };
  return names;
}

// An option takes a value unless it is listed here. A flag left out would swallow the argument
// after it: without the entry for --yes, "--yes --help" would take "--help" as the value of --yes.
bool TakesValue(TOption option) {
  return option != TOption::Yes && option != TOption::Help && option != TOption::Version &&
         option != TOption::ForgetPassword;
}

// The whole text must be the number. std::from_chars skips no blanks and takes no plus sign, and
// it stops at the first foreign character, so "25x" yields 25 but fails the comparison with the
// end. Empty text and a number too large for 32 bits come back as an error code.
int32_t ParseNumber(const std::string& option, const std::string& text, int32_t low, int32_t high) {
  int32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number < low || number > high) {
    throw std::invalid_argument(option + " needs a number from " + std::to_string(low) + " to " + std::to_string(high) +
                                ", not \"" + text + "\"");
  }
  return number;
}

// The match is exact and case-sensitive: "TLS" is refused.
TPsSecurity ParseSecurity(const std::string& text) {
  if (text == "none") return seNone;
  if (text == "starttls") return seStartTls;
  if (text == "tls") return seTls;
  throw std::invalid_argument("--security needs none, starttls or tls, not \"" + text + "\"");
}

// A repeated option overwrites its earlier value, so the last one wins; --bcc alone collects its
// values, in the order typed. For a flag the value is an empty text that is not looked at.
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
    case TOption::Port: options.Port = ParseNumber("--port", value, 1, 65535); break;
    // The limit keeps the later conversion to milliseconds within int32_t: 2147483 s gives
    // 2147483000, below the maximum of 2147483647, while one second more would overflow.
    case TOption::Timeout: options.TimeoutSeconds = ParseNumber("--timeout", value, 1, MaxTimeoutSeconds); break;
    case TOption::Security: options.Security = ParseSecurity(value); break;
    case TOption::User: options.User = value; break;
    case TOption::PasswordFile: options.PasswordFile = value; break;
    case TOption::CAFile: options.CAFile = value; break;
    case TOption::PasswordCommand: options.PasswordCommand = value; break;
    case TOption::ForgetPassword: options.ForgetPassword = true; break;
    case TOption::Yes: options.Yes = true; break;
    case TOption::Help: options.Help = true; break;
    case TOption::Save: options.SaveFile = value; break;
    case TOption::Version: options.Version = true; break;
  }
}

}  // namespace

// The names come in the map's byte order, "--attach" first, not in the order of the table's rows.
std::vector<std::string> ConsoleOptionNames() {
  std::vector<std::string> names;
  for (const auto& [name, option] : OptionNames()) names.push_back(name);
  return names;
}

TConsoleOptions ParseConsoleOptions(const std::vector<std::string>& arguments) {
  TConsoleOptions options;
  // Port already holds 25 before anything is parsed, so its value cannot tell a typed 25 from the
  // default. This flag can: "--port 25 --security tls" keeps 25.
  bool portGiven = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::optional<std::string> value;
    // Only the first "=" splits, so "--subject=a=b" gives the value "a=b", and "--body=" gives a
    // value that is present but empty. An argument without the leading dashes stays whole and
    // fails the lookup below.
    if (const size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const auto found = OptionNames().find(name);
    if (found == OptionNames().end()) throw std::invalid_argument("unknown argument \"" + arguments[i] + "\"");
    if (!TakesValue(found->second)) {
      // The test is for presence, not content, so "--yes=" is refused as well.
      if (value) throw std::invalid_argument(name + " takes no value");
    } else if (!value) {
      // The next argument is taken as it stands, even when it looks like an option: "--subject
      // --yes" sets the subject to "--yes". The increment keeps the loop from reading it again as
      // a name.
      if (i + 1 >= arguments.size()) throw std::invalid_argument(name + " needs a value");
      value = arguments[++i];
    }
    Apply(options, found->second, value.value_or(""));
    portGiven = portGiven || found->second == TOption::Port;
  }
  // Both are optionals, so an empty --body still counts as given. The password options below are
  // plain strings, where an empty value is the same as none.
  if (options.Body && options.BodyFile) throw std::invalid_argument("give either --body or --body-file, not both");
  if (!options.PasswordFile.empty() && options.User.empty()) throw std::invalid_argument("--password-file needs --user");
  if (!options.PasswordCommand.empty() && options.User.empty())
    throw std::invalid_argument("--password-command needs --user");
  // A stored password is filed under user, host and port. The port has a default, so only the
  // other two must be typed.
  if (options.ForgetPassword && (options.User.empty() || options.Host.empty()))
    throw std::invalid_argument("--forget-password needs --user and --host");
  // This waits for the end of the loop because --security may come after other options. It also
  // settles the port before it becomes part of the key of a stored password.
  if (!portGiven) options.Port = TPsSMTP::DefaultPort(options.Security);
  return options;
}

// One string literal, never to be freed. Its figures are typed by hand: 16 MiB, 4 KiB and 30 s
// must follow MaxBodyFileBytes, PasswordCommandLimit and PasswordCommandTimeoutMs when those
// change.
const char* ConsoleUsage() {
  return "Usage: postaci-send --host HOST --from ADDRESS --to ADDRESSES --subject TEXT [options]\n"
         "Sends one e-mail through the SMTP server HOST, as the Postaci window does.\n"
         "\n"
         "  --host HOST        SMTP server name or address\n"
         "  --from ADDRESS     sender address, alone or as \"Name <address>\"\n"
         "  --to ADDRESSES     recipients, separated by commas\n"
         "  --bcc ADDRESS      one blind-copy line (repeatable)\n"
         "  --subject TEXT     subject\n"
         "  --body TEXT        message text (line breaks allowed)\n"
         "  --body-file PATH   message text read from a UTF-8 file of at most 16 MiB\n"
         "                     (- reads standard input)\n"
         "  --attach PATH      file to attach; it is copied to ~/dokumler first\n"
         "  --new-name NAME    name of the copy (and of the attachment)\n"
         "  --port N           server port (default 25; 587 with starttls, 465 with tls)\n"
         "  --security MODE    none (default), starttls (STARTTLS after EHLO) or tls (TLS from\n"
         "                     the first byte); the server's certificate is always verified\n"
         "  --cafile FILE      trusted certificates (PEM: a CA or the server's own) instead of\n"
         "                     the system's\n"
         "  --user NAME        log in as NAME (AUTH PLAIN or LOGIN; only over TLS)\n"
         "  --password-file F  the password is the first line of F (at most 4 KiB read)\n"
         "  --password-command CMD\n"
         "                     the password is the first line CMD prints (run by /bin/sh -c,\n"
         "                     cmd /c on Windows; at most 4 KiB, within 30 s, exit status 0)\n"
         "                     The password comes from POSTACI_PASSWORD, else --password-file,\n"
         "                     else --password-command, else the one the Postaci window\n"
         "                     remembered for this user, host and port, else the terminal\n"
         "  --forget-password  delete the password remembered for --user, --host and --port\n"
         "                     from the system's credential store, and send nothing\n"
         "  --timeout SECONDS  one bound for every wait for the server (default: 5 minutes\n"
         "                     for each reply, 2 for the reply to DATA, 3 for each write of\n"
         "                     the message, 10 for the reply after it)\n"
         "  --yes              send without asking for confirmation\n"
         "  --save FILE        write the message to FILE (.eml) instead of sending it;\n"
         "                     no server is needed and nothing is asked\n"
         "  --help             this text\n"
         "  --version          the program's version\n"
         "\n"
         "Status lines go to standard output, oldest first; warnings to standard error.\n"
         "Exit status: 0 sent (or saved), 1 failed, 2 warning or bad usage, 3 not confirmed.\n";
}

// POSTACI_VERSION must be a macro that expands to a string literal, since the three pieces are
// joined at compile time.
std::string ConsoleVersion() { return "postaci-send " POSTACI_VERSION "\n"; }
