#include "PsInternationalDomain.h"

#include "PsException.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct TDomainCase {
  std::string Address;
  std::string Ascii;  // empty: refused
};

void PrintTo(const TDomainCase& c, std::ostream* os) { *os << c.Address; }

class InternationalDomain : public testing::TestWithParam<TDomainCase> {};

// The same rows on both platforms: their IDNA calls differ (libidn2, IdnToAscii).
TEST_P(InternationalDomain, TravelsAsALabelsOrIsRefusedNamingTheAddress) {
  const TDomainCase& row = GetParam();
  if (!row.Ascii.empty()) {
    EXPECT_EQ(AddressWithAsciiDomain(row.Address), row.Ascii);
    return;
  }
  try {
    AddressWithAsciiDomain(row.Address);
    ADD_FAILURE() << "accepted " << row.Address;
  } catch (const EPsEmailParseError& e) {
    EXPECT_NE(std::string(e.what()).find("\"" + row.Address + "\""), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, InternationalDomain, testing::Values(
    TDomainCase{"ayşe@örnek.com.tr", "ayşe@xn--rnek-4qa.com.tr"},
    TDomainCase{"info@şirket.com.tr", "info@xn--irket-idb.com.tr"},
    TDomainCase{"a@ÖRNEK.com.tr", "a@xn--rnek-4qa.com.tr"},
    TDomainCase{"a@日本.jp", "a@xn--wgv71a.jp"},
    TDomainCase{"plain@example.com", "plain@example.com"},
    // A joiner is allowed only right after a virama (RFC 5892 A.2); where it is allowed,
    // Wine's IdnToAscii drops it (transitional mapping) and libidn2 keeps it, so only the
    // refusal is a row here.
    TDomainCase{"a@b\u200D\u015F.test", ""},
    TDomainCase{"a@ör_nek.com", ""},
    TDomainCase{"a@ör nek.com", ""},
    TDomainCase{"a@-örnek.com", ""},
    TDomainCase{"a@örnek..com", ""},
    TDomainCase{"a@ö" + std::string(63, 'x') + ".com", ""}));

}  // namespace
