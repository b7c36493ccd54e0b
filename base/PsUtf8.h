// UTF-8, the encoding of every text inside the program: validity and the length of one
// character's bytes, so that a text is never cut inside a character.
#pragma once

#include <cstddef>
#include <string_view>

namespace PsUtf8 {

// RFC 3629: well-formed UTF-8 (no overlong form, no surrogate, nothing above U+10FFFF,
// no sequence cut short).
bool IsValid(std::string_view text);

// The number of bytes of the character that starts at text[at]: 1 for ASCII and for a
// byte that starts no well-formed sequence there.
size_t CharLength(std::string_view text, size_t at);

// True when a byte of the text is 0x80 or above.
bool HoldsNonAscii(std::string_view text);

}  // namespace PsUtf8
