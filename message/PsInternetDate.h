// Internet date texts (RFC 5322 section 3.3) with English day and month names and the
// numeric offset of the local time zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The platform's date-time value: days since 30 December 1899, the time of day being
// the fraction.
using TPsDateTime = double;

// "Wed, 5 Mar 2003 14:03:09 +0200": the date and time of value with the zone offset in
// force now. Throws EPsFailedToRetreiveTimeZoneInfo when the zone cannot be read.
std::string FormatInternetDate(TPsDateTime value, bool asGmt);

// Local time minus UTC as a (signed) fraction of a day, as the zone is at the moment of
// the call. Throws EPsFailedToRetreiveTimeZoneInfo when the zone cannot be read.
TPsDateTime LocalUtcOffset();

// " +hhmm" with the sign in place of the blank; "GMT" for a zero offset when asGmt.
std::string FormatZoneOffset(TPsDateTime offset, bool asGmt);

// The current local date and time.
TPsDateTime NowLocal();

// A date-time from calendar fields (for programs and tests that set a message date).
TPsDateTime EncodeDateTime(int32_t year, int32_t month, int32_t day,
                           int32_t hour = 0, int32_t minute = 0, int32_t second = 0);

// Platform query: UTC minus local time in minutes (positive west of Greenwich) in force
// now, or nothing when the system cannot tell.
std::optional<int32_t> CurrentUtcBiasMinutes();
