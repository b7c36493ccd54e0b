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
  int32_t Port = 25;  // without --port: the usual port of Security
  TPsSecurity Security = seNone;
  std::string User;  // empty: no login
  std::string PasswordFile, CAFile;
  bool Yes = false;
  bool Help = false;
};

// Throws std::invalid_argument with a one-line reason for bad usage.
TConsoleOptions ParseConsoleOptions(const std::vector<std::string>& arguments);

const char* ConsoleUsage();
