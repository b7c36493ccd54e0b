// The progress line's numbers in Turkish format, its percent, and the throttle.
#include <gtest/gtest.h>

#include "SendProgress.h"

namespace {

// Compares whole progress lines from a table, single formatted numbers and a byte estimate with
// values worked out by hand, and feeds the throttle one simulated second, so nothing here sends or
// sleeps.
constexpr int64_t MiB = 1024 * 1024;

struct TLineCase {
  int64_t Done, Total;
  double Seconds;
  const char* Line;
};

class ProgressLineTest : public testing::TestWithParam<TLineCase> {};

TEST_P(ProgressLineTest, ReadsAsTheBusyPanelShowsIt) {
  const TLineCase& c = GetParam();
  EXPECT_EQ((TSendProgress{c.Done, c.Total, c.Seconds}.Text()), c.Line);
}

// In the second row 126 MB remain at 12.1 MB/s, about 10.4 s, and the line says 11: the time left
// rounds up, while 10 of 700 MB, 1.4 percent, shows as 1. With zero seconds elapsed, rate and time
// are left out.
INSTANTIATE_TEST_SUITE_P(
    Lines, ProgressLineTest,
    testing::Values(TLineCase{0, 200 * MiB, 0, "%0 \u00b7 0,0 / 200,0 MB"},
                    TLineCase{74 * MiB, 200 * MiB, 74.0 / 12.1, "%37 \u00b7 74,0 / 200,0 MB \u00b7 12,1 MB/sn \u00b7 11 sn kald\u0131"},
                    TLineCase{MiB / 2, 2048 * MiB, 1, "%0 \u00b7 0,5 / 2.048,0 MB \u00b7 0,5 MB/sn \u00b7 1 sa 08 dk kald\u0131"},
                    TLineCase{10 * MiB, 100 * MiB, 1, "%10 \u00b7 10,0 / 100,0 MB \u00b7 10,0 MB/sn \u00b7 9 sn kald\u0131"},
                    TLineCase{10 * MiB, 700 * MiB, 1, "%1 \u00b7 10,0 / 700,0 MB \u00b7 10,0 MB/sn \u00b7 1 dk 09 sn kald\u0131"},
                    TLineCase{200 * MiB, 200 * MiB, 20, "%100 \u00b7 200,0 / 200,0 MB \u00b7 10,0 MB/sn \u00b7 0 sn kald\u0131"}));

TEST(ProgressNumbers, DecimalsRoundAndGroupThousands) {
  EXPECT_EQ(TurkishDecimal(0.04), "0,0");
  EXPECT_EQ(TurkishDecimal(0.05), "0,1");
  // Rounding comes before grouping: 999.96 becomes 1000.0 and so gains its thousands dot.
  EXPECT_EQ(TurkishDecimal(999.96), "1.000,0");
  EXPECT_EQ(TurkishDecimal(1234567.8), "1.234.567,8");
}

TEST(ProgressNumbers, ExpectedBytesCoverTheBase64Lines) {
  const int64_t sizes[] = {57 * 1000, 1};
  // 1000 full lines of 78 bytes and one short line, each part with its header room.
  EXPECT_EQ(ExpectedBodyBytes(100, sizes, 2), 100 + 512 + 1000 * 78 + 512 + 78 + 512);
}

TEST(ProgressThrottle, AtMostTenUpdatesASecond) {
  TProgressThrottle throttle;
  const auto start = TProgressThrottle::TClock::now();
  int due = 0;
  // The time points are computed, 0 to 999 ms after start, so the count does not depend on the
  // machine's speed.
  for (int ms = 0; ms < 1000; ++ms) due += throttle.Due(start + std::chrono::milliseconds(ms)) ? 1 : 0;
  EXPECT_EQ(due, 10);
}

}  // namespace
