// Keeping a password out of places it could be read from later: the memory that held it
// and the core dump of the process.
#pragma once

#include <string>
#include <utility>

// Overwrites the text's bytes with zeros in a way the compiler cannot drop, then empties it.
void WipeSecret(std::string& secret);

// From now on the process writes no core dump and cannot be attached to by other
// processes of the user (Linux: not dumpable). Called when the process first holds a
// password; it stays so until the process ends, since freed memory may still hold copies.
void KeepSecretsOutOfCoreDumps();

// A password held for one scope and wiped at its end.
class TWipedText {
public:
  TWipedText() = default;
  explicit TWipedText(std::string text) : Text(std::move(text)) {}
  ~TWipedText() { WipeSecret(Text); }
  TWipedText(const TWipedText&) = delete;
  TWipedText& operator=(const TWipedText&) = delete;
  std::string Text;
};
