// libFuzzer target: the address parser and the list splitter.
#include "FuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PsFuzz::AddressParser(data, size);
  return 0;
}
