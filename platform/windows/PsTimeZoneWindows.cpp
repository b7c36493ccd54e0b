// Local time and the zone bias in force now, from the system's time-zone information.
#include "PsInternetDate.h"

#include <windows.h>

std::optional<int32_t> CurrentUtcBiasMinutes() {
  TIME_ZONE_INFORMATION zone{};
  switch (::GetTimeZoneInformation(&zone)) {
    case TIME_ZONE_ID_STANDARD: return static_cast<int32_t>(zone.Bias + zone.StandardBias);
    case TIME_ZONE_ID_DAYLIGHT: return static_cast<int32_t>(zone.Bias + zone.DaylightBias);
    case TIME_ZONE_ID_UNKNOWN: return static_cast<int32_t>(zone.Bias);
    default: return std::nullopt;  // TIME_ZONE_ID_INVALID
  }
}

TPsDateTime NowLocal() {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  const TPsDateTime date = EncodeDateTime(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond);
  return date + local.wMilliseconds / 86400000.0;
}
