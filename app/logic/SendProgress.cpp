/*
 * Turns byte counts and elapsed seconds into the Turkish progress line, estimates the body size,
 * and limits how often an update is let through. Text combines Percent with the two formatters,
 * which keep no state. The throttle alone remembers something between calls: the time of its last
 * accepted one.
 */
#include "SendProgress.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kMegabyte = 1024.0 * 1024.0;
constexpr const char* kSeparator = " \u00b7 ";
// A rate read from less than this is noise.
constexpr double kMinRateSeconds = 0.2;
}  // namespace

std::string TurkishDecimal(double value) {
  // Rounding to whole tenths before splitting lets a carry reach the integer part: 1234.96 becomes
  // 12350, shown as "1.235,0". Negative values show as "0,0".
  const auto tenths = static_cast<int64_t>(std::llround(std::max(value, 0.0) * 10));
  std::string whole = std::to_string(tenths / 10);
  for (int pos = static_cast<int>(whole.size()) - 3; pos > 0; pos -= 3) whole.insert(static_cast<size_t>(pos), ".");
  return whole + "," + std::to_string(tenths % 10);
}

std::string TurkishDuration(int64_t seconds) {
  const auto two = [](int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  if (seconds < 60) return std::to_string(seconds) + " sn";
  if (seconds < 3600) return std::to_string(seconds / 60) + " dk " + two(seconds % 60) + " sn";
  return std::to_string(seconds / 3600) + " sa " + two(seconds / 60 % 60) + " dk";
}

int32_t TSendProgress::Percent() const {
  if (Total <= 0) return 100;  // nothing to write is all written
  // The division truncates, so 99.9 % still shows 99 and 100 appears only once Done reaches Total.
  return static_cast<int32_t>(std::clamp<int64_t>(Done * 100 / Total, 0, 100));
}

std::string TSendProgress::Text() const {
  std::string text = "%" + std::to_string(Percent()) + kSeparator + TurkishDecimal(Done / kMegabyte) + " / " +
                     TurkishDecimal(Total / kMegabyte) + " MB";
  // The test on Done also keeps the rate above zero for the division below.
  if (Seconds < kMinRateSeconds || Done <= 0) return text;
  const double rate = Done / Seconds;
  const auto left = static_cast<int64_t>(std::ceil(std::max<int64_t>(Total - Done, 0) / rate));
  return text + kSeparator + TurkishDecimal(rate / kMegabyte) + " MB/sn" + kSeparator + TurkishDuration(left) +
         " kald\u0131";
}

int64_t ExpectedBodyBytes(int64_t textBytes, const int64_t* attachmentSizes, int32_t attachmentCount) {
  constexpr int64_t kPartHeaderRoom = 512;
  int64_t total = textBytes + kPartHeaderRoom;
  for (int32_t i = 0; i < attachmentCount; ++i) {
    // Adding 56 rounds a partial line up: 100 bytes take 2 lines, so 156 bytes.
    const int64_t lines = (attachmentSizes[i] + 56) / 57;
    total += lines * 78 + kPartHeaderRoom;
  }
  return total;
}

bool TProgressThrottle::Due(TClock::time_point now) {
  // A refused call leaves Last alone, so frequent calls cannot postpone the next update.
  if (Started && now - Last < Interval) return false;
  Started = true;
  Last = now;
  return true;
}
