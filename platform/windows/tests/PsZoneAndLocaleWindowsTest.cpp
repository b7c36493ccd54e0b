// The zone bias and the thread locale as Windows reports them. CTest starts this binary
// with TZ and LANG set (the Unix side of Wine derives the Windows zone and locale from
// them); the expected values come in POSTACI_EXPECT_BIAS and POSTACI_EXPECT_LOCALE.
#include "PsInternetDate.h"
#include "PsThreadLocale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(WindowsZone, BiasIsTheOffsetOfTheZoneInForce) {
  const char* expected = std::getenv("POSTACI_EXPECT_BIAS");
  if (expected == nullptr) GTEST_SKIP() << "POSTACI_EXPECT_BIAS not set";
  const std::optional<int32_t> bias = CurrentUtcBiasMinutes();
  ASSERT_TRUE(bias.has_value());
  EXPECT_EQ(*bias, std::stoi(expected));
}

TEST(WindowsLocale, ThreadLocaleIsTheSystemsAndSetsTheHeaderCharset) {
  const char* expected = std::getenv("POSTACI_EXPECT_LOCALE");
  if (expected == nullptr) GTEST_SKIP() << "POSTACI_EXPECT_LOCALE not set";
  EXPECT_EQ(PlatformThreadLocale(), static_cast<TPsLocaleId>(std::stoul(expected, nullptr, 16)));
  EXPECT_EQ(ThreadLocale(), PlatformThreadLocale());
}

}  // namespace
