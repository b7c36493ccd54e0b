/*
 * Derives a Windows-style locale identifier from POSIX locale names and keeps one identifier for
 * the whole process. The initialiser of StartupLocale calls ThreadLocale, which stores the
 * platform's answer, so later changes to the environment do not alter it. The language table is
 * constexpr and therefore ready during that early call.
 */
#include "PsThreadLocale.h"

#include "PsText.h"

#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace {

// ISO 639-1 codes and their Windows primary-language codes.
constexpr std::array<std::pair<std::string_view, uint16_t>, 52> Languages{{
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
    {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"nn", 0x14},
    {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B},
    {"sq", 0x1C}, {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F}, {"ur", 0x20}, {"id", 0x21}, {"uk", 0x22},
    {"be", 0x23}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}, {"fa", 0x29}, {"vi", 0x2A},
    {"hy", 0x2B}, {"az", 0x2C}, {"eu", 0x2D}, {"mk", 0x2F}, {"af", 0x36}, {"ka", 0x37}, {"hi", 0x39},
    {"ms", 0x3E}, {"kk", 0x3F}, {"sw", 0x41}}};

// Read while the program starts, before any thread or window exists.
[[maybe_unused]] const TPsLocaleId StartupLocale = ThreadLocale();

}  // namespace

// "zh_CN.UTF-8" splits into "zh" and "cn" and gives 2 << 10 | 0x04 = 0x0804, while "de_AT@euro"
// gives 0x0407 because the territory counts for Chinese only.
TPsLocaleId LocaleIdFromName(const std::string& localeName) {
  const std::string_view name = localeName;
  const size_t languageEnd = name.find_first_of("_.@");
  const std::string language = PsText::LowerAsciiText(name.substr(0, languageEnd));
  std::string territory;
  // Only an underscore introduces a territory: "zh.UTF-8" leaves it empty and gets sub-language 1,
  // 0x0404.
  if (languageEnd != std::string_view::npos && name[languageEnd] == '_') {
    const std::string_view rest = name.substr(languageEnd + 1);
    territory = PsText::LowerAsciiText(rest.substr(0, rest.find_first_of(".@")));
  }
  for (const auto& [code, primary] : Languages) {
    if (code != language) continue;
    if (primary == LangChinese) return MakeLocaleId(primary, territory == "cn" || territory == "sg" ? 2 : 1);
    return MakeLocaleId(primary, 1);
  }
  return MakeLocaleId(LangEnglish, 1);
}

std::string LocaleNameFromEnvironment() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    // Returning copies the text into a string, so the caller does not depend on storage owned by
    // the environment.
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

TPsLocaleId ThreadLocale() {
  // Initialised once even when threads race for the first call; an exception would leave it unset
  // and the next call would try again.
  static const TPsLocaleId locale = PlatformThreadLocale();
  return locale;
}
