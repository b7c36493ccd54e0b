/*
 * Checks the date text of a message and the zone offset it ends with. Tests that depend on a zone
 * set it through ScopedZone, and fixed dates keep the results independent of the clock except
 * where NowLocal itself is tested. Offsets are fractions of a day, positive to the east, which is
 * the opposite sign of the POSIX zone strings: "XXX-2" lies two hours east and gives +0200.
 */
#include "PsInternetDate.h"

#include "MessageTestSupport.h"
#include "PsException.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

using msgtest::ScopedZone;

struct ZoneCase {
  const char* Title;
  const char* Zone;  // POSIX TZ strings, so the tests need no zone database
  const char* Offset;
};

void PrintTo(const ZoneCase& c, std::ostream* os) { *os << c.Title; }

class ZoneOffsets : public testing::TestWithParam<ZoneCase> {};

TEST_P(ZoneOffsets, RenderTheOffsetInForceNow) {
  ScopedZone zone(GetParam().Zone);
  // The false argument matters for the UTC case, which would give "GMT" otherwise.
  EXPECT_EQ(FormatZoneOffset(LocalUtcOffset(), false), GetParam().Offset);
  // Each zone in the table has one offset for the whole year, so the result does not depend on the
  // day the test runs.
  EXPECT_EQ(FormatInternetDate(EncodeDateTime(2003, 3, 5, 14, 3, 9), false),
            std::string("Wed, 5 Mar 2003 14:03:09 ") + GetParam().Offset);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZoneOffsets,
    testing::Values(ZoneCase{"TwoHoursEast", "XXX-2", "+0200"},
                    // Daylight time in force the whole year: base bias 300, daylight -60.
                    ZoneCase{"FiveHoursWestWithDaylightTime", "EST5EDT,0/0,J365/25", "-0400"},
                    ZoneCase{"FiveAndAHalfHoursEast", "IST-5:30", "+0530"},
                    ZoneCase{"ThreeAndAHalfHoursWest", "NST3:30", "-0330"},
                    ZoneCase{"Utc", "UTC0", "+0000"}),
    [](const testing::TestParamInfo<ZoneCase>& row) { return row.param.Title; });

TEST(InternetDate, LocalUtcOffsetIsASignedFractionOfADay) {
  {
    ScopedZone zone("IST-5:30");
    EXPECT_DOUBLE_EQ(LocalUtcOffset(), 5.5 / 24);
  }
  {
    ScopedZone zone("NST3:30");
    EXPECT_DOUBLE_EQ(LocalUtcOffset(), -3.5 / 24);
  }
}

TEST(InternetDate, DayAndYearWithoutLeadingZerosTimeWithThem) {
  ScopedZone zone("UTC0");
  EXPECT_EQ(FormatInternetDate(EncodeDateTime(2004, 1, 1), false), "Thu, 1 Jan 2004 00:00:00 +0000");
  EXPECT_EQ(FormatInternetDate(EncodeDateTime(1999, 12, 31, 23, 59, 59), false), "Fri, 31 Dec 1999 23:59:59 +0000");
  EXPECT_EQ(FormatInternetDate(EncodeDateTime(2024, 2, 29, 7, 5, 3), false), "Thu, 29 Feb 2024 07:05:03 +0000");
  // Fractions of a second are dropped, not rounded up.
  EXPECT_EQ(FormatInternetDate(EncodeDateTime(2003, 3, 5, 14, 3, 9) + 0.9 / 86400, false),
            "Wed, 5 Mar 2003 14:03:09 +0000");
}

TEST(InternetDate, EveryWeekdayAndMonthNameIsEnglish) {
  ScopedZone zone("UTC0");
  const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  for (int i = 0; i < 7; ++i) {  // 2 March 2003 was a Sunday
    // Days 2 to 8 March run from Sunday to Saturday, in the order of the array.
    EXPECT_EQ(FormatInternetDate(EncodeDateTime(2003, 3, 2 + i), false).substr(0, 3), days[i]);
  }
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 1; m <= 12; ++m) {
    // The 15th has two digits in every month, so the month name always starts at position 8, as in
    // "Fri, 15 Jan".
    EXPECT_EQ(FormatInternetDate(EncodeDateTime(2010, m, 15), false).substr(8, 3), months[m - 1]);
  }
}

TEST(InternetDate, ZeroOffsetGivesGmtOnlyWhenAsked) {
  EXPECT_EQ(FormatZoneOffset(0, true), "GMT");
  EXPECT_EQ(FormatZoneOffset(0, false), "+0000");
  EXPECT_EQ(FormatZoneOffset(2.0 / 24, true), "+0200");
  // The sign covers hours and minutes together: 5.75 hours west is -0545, not -0615.
  EXPECT_EQ(FormatZoneOffset(-(5.0 + 45.0 / 60) / 24, false), "-0545");
}

TEST(InternetDate, UtcGivesNumericOffsetInADateHeader) {
  ScopedZone zone("UTC0");
  const std::string text = FormatInternetDate(NowLocal(), false);
  EXPECT_EQ(text.substr(text.size() - 5), "+0000");
}

TEST(InternetDate, NowLocalFollowsTheZone) {
  double east = 0, west = 0;
  {
    ScopedZone zone("XXX-2");
    east = NowLocal();
  }
  {
    ScopedZone zone("YYY3");
    west = NowLocal();
  }
  // Two hours east and three hours west lie 5 hours apart; the tolerance of 0.01 hour, 36 seconds,
  // covers the time between the two readings.
  EXPECT_NEAR((east - west) * 24, 5.0, 0.01);
}

}  // namespace
