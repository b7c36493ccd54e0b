// Random values for texts that must not repeat or be guessed from outside: message
// identifiers and multipart boundaries. Not for keys or secrets.
#pragma once

#include <cstdint>
#include <string>

namespace PsRandom {

// 64 random bits from a per-thread engine seeded by the system's random device.
uint64_t Bits64();

// count random ASCII letters and digits.
std::string LettersAndDigits(size_t count);

}  // namespace PsRandom
