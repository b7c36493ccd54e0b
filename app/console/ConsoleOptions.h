// The command line of postaci-send.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PsSMTP.h"

struct TConsoleOptions {
  std::string Host, From, To, Subject;  // UTF-8 as typed
  std::vector<std::string> BlindCopies;  // one line each
  std::optional<std::string> Body;
  std::optional<std::string> BodyFile;
  std::string Attach, NewName;
  std::optional<std::string> SaveFile;  // --save: write the message there, send nothing
  int32_t Port = 25;  // without --port: the usual port of Security
  std::optional<int32_t> TimeoutSeconds;  // one bound for every wait; unset: the session's own
  TPsSecurity Security = seNone;
  std::string User;  // empty: no login
  std::string PasswordFile, CAFile;
  std::string PasswordCommand;   // --password-command: run through the shell for the password
  bool ForgetPassword = false;   // --forget-password: delete the stored entry, send nothing
  bool Yes = false;
  bool Help = false;
  bool Version = false;
};

// Throws std::invalid_argument with a one-line reason for bad usage.
TConsoleOptions ParseConsoleOptions(const std::vector<std::string>& arguments);

// The most --body-file reads (a file or standard input).
inline constexpr int64_t MaxBodyFileBytes = 16 * 1024 * 1024;
// The largest --timeout: its milliseconds fit the session's 32-bit bounds.
inline constexpr int32_t MaxTimeoutSeconds = 2147483;

// Every option name the parser takes ("--host", ...).
std::vector<std::string> ConsoleOptionNames();
// The usage text: each option on a line of its own, once, with its one default.
const char* ConsoleUsage();
// "postaci-send <project version>" and a line break.
std::string ConsoleVersion();
