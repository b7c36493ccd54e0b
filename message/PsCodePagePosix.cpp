// The system code page of this platform is Windows-1254 (Turkish), a single-byte code
// page: it has no lead bytes.
#include "PsCodePage.h"

const std::bitset<256>& SystemLeadBytes() {
  static const std::bitset<256> none;
  return none;
}
