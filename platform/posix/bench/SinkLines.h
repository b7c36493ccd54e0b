// The command lines of the benchmark's SMTP sinks.
#pragma once

#include <string>
#include <vector>

// Takes one command line without its line end out of pending, topping pending up from
// buffer with receive() (the byte count it read into buffer); false when receive gave
// nothing more (the client closed, or time ran out).
template <typename Receive>
bool TakeCommandLine(std::string& pending, const std::vector<char>& buffer, Receive receive, std::string& line) {
  size_t at;
  while ((at = pending.find('\n')) == std::string::npos) {
    const auto n = receive();
    if (n <= 0) return false;
    pending.append(buffer.data(), static_cast<size_t>(n));
  }
  line = pending.substr(0, at);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  pending.erase(0, at + 1);
  return true;
}
