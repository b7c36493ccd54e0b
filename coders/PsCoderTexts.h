// The failure texts of the coders, each spelled once.
#pragma once

#include <cstdint>

enum class TPsCoderText : uint8_t {
  UnevenSize,
  TooManyBytesForOneLine,
  EncoderNotFound,       // the encoder's name follows
  AtOutsideAddress,
  TextAfterDomain,  // blank-separated text after an unbracketed domain
  AddressIndexOutOfBounds,  // "%d" is the index
};

const char* CoderText(TPsCoderText id);
