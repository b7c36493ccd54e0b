// The upload's progress as the busy panel and the console show it: the percentage, the
// bytes written of the expected total, the rate and the time left, in Turkish number
// format ("%37 · 74,0 / 200,0 MB · 12,1 MB/sn · 11 sn kaldı"), and the throttle that keeps
// the updates to at most ten a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct TSendProgress {
  int64_t Done = 0;     // bytes of the message body written so far
  int64_t Total = 0;    // bytes expected (never below Done)
  double Seconds = 0;   // since the body's first byte
  int32_t Percent() const;
  // The line, UTF-8. MB are 1 048 576 bytes. Rate and time left appear once the
  // rate can be told (some bytes after some time).
  std::string Text() const;
};

// "74,0": one decimal, a comma before it and a dot between thousands.
std::string TurkishDecimal(double value);
// "11 sn", "2 dk 05 sn", "1 sa 02 dk".
std::string TurkishDuration(int64_t seconds);

// The expected body bytes of a message with the given attachment sizes and text bytes:
// Base64 lines of 76 characters and CR LF for every 57 bytes of an attachment, and the
// text with room for its part headers.
int64_t ExpectedBodyBytes(int64_t textBytes, const int64_t* attachmentSizes, int32_t attachmentCount);

class TProgressThrottle {
public:
  using TClock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds Interval{100};
  // True at the first call and then when Interval has passed since the last true.
  bool Due(TClock::time_point now);

private:
  bool Started = false;
  TClock::time_point Last{};
};
