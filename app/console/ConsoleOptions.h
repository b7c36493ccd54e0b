// The command line of postaci-send.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TConsoleOptions {
  std::string Host, From, To, Subject;  // UTF-8 as typed
  std::vector<std::string> BlindCopies;  // one line each
  std::optional<std::string> Body;
  std::optional<std::string> BodyFile;
  std::string Attach, NewName;
  std::optional<std::string> SaveFile;  // --save: write the message there, send nothing
  int32_t Port = 25;
  bool Yes = false;
  bool Help = false;
  bool Version = false;
};

// Throws std::invalid_argument with a one-line reason for bad usage.
TConsoleOptions ParseConsoleOptions(const std::vector<std::string>& arguments);

const char* ConsoleUsage();
// "postaci-send <project version>" and a line break.
std::string ConsoleVersion();
