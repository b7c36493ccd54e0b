/*
 * Checks the media type chosen from a file name's ending: one assertion runs over a table of
 * names, and the rows carry the edge cases, such as upper case, several dots, no dot, a trailing
 * dot and a trailing slash.
 */
#include "PsMediaType.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TypeCase {
  const char* Name;
  const char* Type;
};

// gtest finds this by argument-dependent lookup and shows the row's name; without it a failing row
// would be printed as raw bytes.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.Name; }

class MediaTypes : public testing::TestWithParam<TypeCase> {};

TEST_P(MediaTypes, FollowTheLastExtension) { EXPECT_EQ(MediaTypeOfFileName(GetParam().Name), GetParam().Type); }

INSTANTIATE_TEST_SUITE_P(
    Names, MediaTypes,
    testing::Values(TypeCase{"rapor.pdf", "application/pdf"},
                    TypeCase{"Şubat 📊.PDF", "application/pdf"},  // the extension without regard to case
                    TypeCase{"grafik.Png", "image/png"},
                    TypeCase{"yedek.tar.gz", "application/gzip"},  // only the last extension counts
                    TypeCase{"tablo.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
                    TypeCase{"notlar.txt", "text/plain"},
                    // message/rfc822 takes no Base64, the one encoding of attachments.
                    TypeCase{"ileti.eml", "application/octet-stream"},
                    TypeCase{"rapor.pdf.exe", "application/octet-stream"},
                    TypeCase{"README", "application/octet-stream"},
                    TypeCase{"rapor.", "application/octet-stream"},
                    TypeCase{"arşiv.pdf/", "application/octet-stream"}));

}  // namespace
