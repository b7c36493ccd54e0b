/*
 * Turns a date-time number into internet date text and builds such numbers from calendar fields.
 * Formatting splits the value into day and time of day, derives the date and weekday from the day
 * number, and appends the zone offset read at the time of the call. The value is taken as local
 * time and is not shifted by the offset.
 */
#include "PsInternetDate.h"

#include "PsException.h"
#include "PsMessageTexts.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The order must match the weekday formula, where 0 is Sunday: day 37685, 5 March 2003, gives
// (37685 - 1) % 7 = 3, "Wed".
const char* const DayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr int64_t MSecsPerDay = 86400000;
// Day number of 1 January 1970 in the date-time scale.
constexpr int64_t UnixEpochDay = 25569;

struct TCivilDate {
  int64_t Year;
  int32_t Month;  // 1..12
  int32_t Day;    // 1..31
};

// Proleptic Gregorian date of a day counted from 1 January 1970.
TCivilDate CivilFromDays(int64_t z) {
  // Moves the origin to 1 March of year 0, so that a leap day is the last day of its year. For 1
  // January 1970, z becomes 719468, era 4, yoe 369, doy 306 and mp 10, which gives day 1, month 1
  // and year 369 + 1600 + 1.
  z += 719468;
  // Division truncates toward zero; subtracting 146096 first makes it round down for negative
  // days.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int32_t day = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  const int32_t month = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Inverse of CivilFromDays. The day is simply added without a range check, so 31 April counts as 1
// May.
int64_t DaysFromCivil(int64_t y, int32_t m, int32_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Splits a date-time into its day number and the milliseconds of its time of day
// (rounded to the millisecond, as the platform's conversion does).
void SplitDateTime(TPsDateTime value, int64_t& day, int64_t& msecs) {
  // Below zero the fraction still counts forward from midnight: -1.25 is day -1 at 06:00.
  day = static_cast<int64_t>(std::trunc(value));
  msecs = std::llround(std::fabs(value - std::trunc(value)) * MSecsPerDay);
  if (msecs >= MSecsPerDay) {  // rounding reached the next midnight
    msecs -= MSecsPerDay;
    day += value < 0 ? -1 : 1;
  }
}

std::string FormatTimeOfDay(int64_t msecs) {
  const int64_t seconds = msecs / 1000;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

}  // namespace

std::string FormatInternetDate(TPsDateTime value, bool asGmt) {
  int64_t day = 0, msecs = 0;
  SplitDateTime(value, day, msecs);
  const TCivilDate date = CivilFromDays(day - UnixEpochDay);
  // Day 1 of the scale (31 December 1899) was a Sunday.
  const int64_t weekday = (((day - 1) % 7) + 7) % 7;
  const std::string zone = FormatZoneOffset(LocalUtcOffset(), asGmt);

  char text[96];
  std::snprintf(text, sizeof text, "%s, %d %s %lld %s %s", DayNames[weekday], date.Day,
                MonthNames[date.Month - 1], static_cast<long long>(date.Year),
                FormatTimeOfDay(msecs).c_str(), zone.c_str());
  return text;
}

TPsDateTime LocalUtcOffset() {
  const std::optional<int32_t> bias = CurrentUtcBiasMinutes();
  if (!bias) throw EPsFailedToRetreiveTimeZoneInfo(MessageText(TPsMessageText::TimeZoneUnavailable));
  const int32_t minutes = std::abs(*bias);
  const TPsDateTime offset = (minutes / 60) / 24.0 + (minutes % 60) / 1440.0;
  // The bias is UTC minus local time, so its sign is turned: -120 minutes gives +2/24 of a day.
  return *bias > 0 ? -offset : offset;
}

std::string FormatZoneOffset(TPsDateTime offset, bool asGmt) {
  // The exact comparison works because a bias of 0 yields exactly 0. Without asGmt the result is
  // "+0000".
  if (offset == 0 && asGmt) return "GMT";
  int64_t day = 0, msecs = 0;
  SplitDateTime(std::fabs(offset), day, msecs);
  // SplitDateTime has already rounded to milliseconds, so a fraction slightly below a whole minute
  // does not lose that minute here.
  const int64_t minutes = msecs / 60000;
  char text[16];
  std::snprintf(text, sizeof text, "%c%02d%02d", offset < 0 ? '-' : '+',
                static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
  return text;
}

TPsDateTime EncodeDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                           int32_t second) {
  const int64_t days = DaysFromCivil(year, month, day) + UnixEpochDay;
  return static_cast<double>(days) + (hour * 3600 + minute * 60 + second) / 86400.0;
}
