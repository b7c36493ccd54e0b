// Message identifiers: their form, their domain and that no two are alike.
#include "PsMessageId.h"
#include "PsTestMatchers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace {

struct TDomainCase {
  std::string Sender;
  std::string HostName;
  std::string Domain;
};

class MessageIdDomain : public testing::TestWithParam<TDomainCase> {};

TEST_P(MessageIdDomain, SenderDomainElseHostNameElseLocalhost) {
  const std::string id = NewMessageId(GetParam().Sender, GetParam().HostName);
  // The pattern leaves the part after the @ open; the next check compares it. The hexadecimal part
  // cannot hold an @, so the first one found is the separator.
  EXPECT_THAT(id, pstest::MatchesPattern("[0-9a-f]+\\.[0-9a-f]+@.*"));
  EXPECT_EQ(id.substr(id.find('@') + 1), GetParam().Domain);
}

// A sender domain that is no valid domain name, such as an address literal, a leading hyphen or a
// trailing dot, falls back to the host name; a host name that is invalid or empty falls back to
// localhost.
INSTANTIATE_TEST_SUITE_P(Senders, MessageIdDomain, testing::Values(
    TDomainCase{"ayse@example.com.tr", "makine", "example.com.tr"},
    TDomainCase{"a@b", "makine", "b"},
    TDomainCase{"a@[192.0.2.1]", "makine.ornek.test", "makine.ornek.test"},
    TDomainCase{"a@-bad.example", "makine", "makine"},
    TDomainCase{"", "makine", "makine"},
    TDomainCase{"a@example.com.", "makine_1", "localhost"},
    TDomainCase{"a@x..y", "", "localhost"}));

TEST(MessageId, UniqueIsTheTimeInMicrosecondsAndSixtyFourRandomBits) {
  using namespace std::chrono;
  const auto before = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  const std::string id = NewMessageId("a@example.com", "h");
  const auto after = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  const size_t dot = id.find('.');
  ASSERT_NE(dot, std::string::npos);
  const long long micros = std::stoll(id.substr(0, dot), nullptr, 16);
  EXPECT_GE(micros, before);
  EXPECT_LE(micros, after);
  // Sixty-four bits need at most 16 hexadecimal digits.
  EXPECT_LE(id.find('@') - dot - 1, 16u);
}

TEST(MessageId, TenThousandInARowAreAllDifferent) {
  std::set<std::string> ids;
  // Several of these may fall in the same microsecond, where the random part has to tell them
  // apart.
  for (int i = 0; i < 10000; ++i) ids.insert(NewMessageId("a@example.com", "h"));
  EXPECT_EQ(ids.size(), 10000u);
}

TEST(MessageId, DomainNames) {
  // A label may have 63 characters; the 64 in the bad list are one too many.
  const std::vector<std::string> good{"a", "example.com", "xn--t-0ga.com.tr", "a-b.c1", std::string(63, 'a')};
  const std::vector<std::string> bad{"",  ".",   "a.",        ".a", "a..b", "-a.b", "a-.b", "a_b.c", "a b", "[1.2.3.4]",
                                     std::string(64, 'a'), "\xDE" "ubat.com"};
  for (const std::string& name : good) {
    EXPECT_TRUE(IsDomainName(name)) << name;
  }
  for (const std::string& name : bad) {
    EXPECT_FALSE(IsDomainName(name)) << name;
  }
  // The loop stops at exactly 250 characters, so adding four gives 254, which is refused. Cutting
  // to 249 first drops the final dot and gives 253, the longest name accepted.
  std::string longName;
  while (longName.size() < 250) longName += "abcdefghi.";
  EXPECT_FALSE(IsDomainName(longName + "abcd"));
  EXPECT_TRUE(IsDomainName(longName.substr(0, 249) + "abcd"));
}

}  // namespace
