// The password of postaci-send's --user, which never appears on its command line.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

struct TConsoleOptions;

// POSTACI_PASSWORD when it is set; else the first line of --password-file, of which at
// most 4 KiB are read (throws std::runtime_error naming the file when it cannot be read,
// is no regular file or its first line is longer); else asked on the terminal
// in without echo (the prompt on out); nothing when none of them gives one.
std::optional<std::string> ConsolePassword(const TConsoleOptions& options, std::FILE* in, std::FILE* out);
