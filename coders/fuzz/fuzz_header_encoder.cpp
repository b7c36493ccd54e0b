// libFuzzer target: encoded header words, address header forms and the body encoders.
#include "FuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PsFuzz::HeaderEncoder(data, size);
  return 0;
}
