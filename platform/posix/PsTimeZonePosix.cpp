// Local time and the zone offset in force now, from the C library's zone settings
// (TZ, else the system zone).
#include "PsInternetDate.h"

#include <ctime>
#include <sys/time.h>

std::optional<int32_t> CurrentUtcBiasMinutes() {
  tzset();
  const time_t now = time(nullptr);
  struct tm local {};
  if (now == static_cast<time_t>(-1) || localtime_r(&now, &local) == nullptr) return std::nullopt;
  // tm_gmtoff counts seconds east of Greenwich; the bias counts minutes west.
  return static_cast<int32_t>(-local.tm_gmtoff / 60);
}

TPsDateTime NowLocal() {
  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  const time_t seconds = tv.tv_sec;
  struct tm local {};
  if (localtime_r(&seconds, &local) == nullptr) gmtime_r(&seconds, &local);
  const TPsDateTime date = EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                          local.tm_hour, local.tm_min, local.tm_sec);
  return date + (tv.tv_usec / 1000) / 86400000.0;
}
