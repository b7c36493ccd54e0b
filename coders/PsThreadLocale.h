// The thread locale as a Windows locale identifier: the primary language in the low 10 bits
// and the sub-language in the next 6. Each platform reports it its own way.
#pragma once

#include <cstdint>
#include <string>

using TPsLocaleId = uint32_t;

constexpr uint16_t LangEnglish = 0x09;
constexpr uint16_t LangChinese = 0x04;
constexpr uint16_t LangJapanese = 0x11;
constexpr uint16_t LangKorean = 0x12;
constexpr uint16_t LangTurkish = 0x1F;

constexpr TPsLocaleId MakeLocaleId(uint16_t primary, uint16_t sub) {
  return static_cast<TPsLocaleId>((sub & 0x3F) << 10 | (primary & 0x3FF));
}
constexpr uint16_t PrimaryLanguage(TPsLocaleId id) { return static_cast<uint16_t>(id & 0x3FF); }
constexpr uint16_t SubLanguage(TPsLocaleId id) { return static_cast<uint16_t>((id >> 10) & 0x3F); }

// Maps a POSIX locale name (language[_TERRITORY][.codeset][@modifier]) to its identifier:
// zh with territory CN or SG is Chinese sub-language 2, other zh sub-language 1; every
// other known language has sub-language 1; empty, "C", "POSIX" and unknown languages are
// English.
TPsLocaleId LocaleIdFromName(const std::string& localeName);

// The locale name in force for character types: LC_ALL, else LC_CTYPE, else LANG (empty
// values count as unset).
std::string LocaleNameFromEnvironment();

// The thread locale as the platform reports it now (on POSIX, from the locale environment).
TPsLocaleId PlatformThreadLocale();

// The thread locale read once at program start.
TPsLocaleId ThreadLocale();
