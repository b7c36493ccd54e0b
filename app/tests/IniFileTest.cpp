// The INI semantics of the Windows profile functions, in memory and on disk.
#include <gtest/gtest.h>

#include "IniFile.h"
#include "PsPlatformFiles.h"
#include "PsTempFolder.h"

namespace {

struct TReadCase {
  std::string Content;
  std::string Section;
  std::string Key;
  std::string Expected;
};

void PrintTo(const TReadCase& c, std::ostream* os) { *os << c.Section << "/" << c.Key; }

class IniReadTest : public testing::TestWithParam<TReadCase> {};

TEST_P(IniReadTest, FindsTheValue) {
  const TReadCase& c = GetParam();
  EXPECT_EQ(TIniText(c.Content).ReadString(c.Section, c.Key, "<none>"), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadTest,
    testing::Values(TReadCase{"[SMTP]\r\nHost=mail.example\r\n", "SMTP", "Host", "mail.example"},
                    TReadCase{"[smtp]\nhost=a\n", "SMTP", "HOST", "a"},                 // names without case
                    TReadCase{"[ MAIL ]\n  To  =  x@y  \n", "MAIL", "To", "x@y"},      // blanks around
                    TReadCase{"[MAIL]\nTo=\"  q  \"\n", "MAIL", "To", "  q  "},        // one pair of quotes
                    TReadCase{"[MAIL]\nTo=\"\"a\"\"\n", "MAIL", "To", "\"a\""},        // only one pair
                    TReadCase{"[MAIL]\nTo=a=b\n", "MAIL", "To", "a=b"},                // after the first "="
                    TReadCase{"[MAIL]\nTo=\n", "MAIL", "To", ""},                      // empty value
                    TReadCase{"[MAIL]\nTo=a\n[SMTP]\nHost=b", "MAIL", "Host", "<none>"}, // other section
                    TReadCase{"To=a\n[MAIL]\n", "MAIL", "To", "<none>"},               // before any section
                    TReadCase{"[MAIL]\nTo=first\nTo=second\n", "MAIL", "To", "first"},
                    TReadCase{"", "MAIL", "To", "<none>"},
                    TReadCase{"[MAIL]\nFrom=\xf6z\n", "MAIL", "From", "\xf6z"}));

struct TWriteCase {
  std::string Before;
  std::string Section;
  std::string Key;
  std::string Value;
  std::string After;
};

void PrintTo(const TWriteCase& c, std::ostream* os) { *os << c.Section << "/" << c.Key << "=" << c.Value; }

class IniWriteTest : public testing::TestWithParam<TWriteCase> {};

TEST_P(IniWriteTest, ChangesOnlyTheKeysLine) {
  const TWriteCase& c = GetParam();
  TIniText text(c.Before);
  text.WriteString(c.Section, c.Key, c.Value);
  EXPECT_EQ(text.Content(), c.After);
  EXPECT_EQ(text.ReadString(c.Section, c.Key, "<none>"), TIniText(c.After).ReadString(c.Section, c.Key, "?"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriteTest,
    testing::Values(
        // Replaced in place; comments, blank lines and other keys stay.
        TWriteCase{"; mine\n[smtp]\nHOST=old\nPort=25\n", "SMTP", "Host", "new", "; mine\n[smtp]\nHost=new\nPort=25\n"},
        // A new key at the end of its section, before the blank lines that separate sections.
        TWriteCase{"[MAIL]\r\nFrom=a\r\n\r\n[SMTP]\r\nHost=h\r\n", "MAIL", "To", "b",
                   "[MAIL]\r\nFrom=a\r\nTo=b\r\n\r\n[SMTP]\r\nHost=h\r\n"},
        // A new section at the end; an unterminated last line gets its line end.
        TWriteCase{"[SMTP]\nHost=h", "MAIL", "From", "f", "[SMTP]\nHost=h\r\n[MAIL]\r\nFrom=f\r\n"},
        TWriteCase{"", "SMTP", "Host", "", "[SMTP]\r\nHost=\r\n"},
        TWriteCase{"[MAIL]\n", "MAIL", "To", "x", "[MAIL]\nTo=x\r\n"}));

TEST(IniFileTest, MissingFileReadsEmptyAndIsCreatedByTheSave) {
  pstest::TTempFolder folder;
  TIniFile ini(DefaultPlatformFiles(), folder / "p.ini");
  EXPECT_EQ(ini.Load(), TIniFile::TLoad::Read);
  EXPECT_EQ(ini.Text.ReadString("SMTP", "Host", "d"), "d");
  ini.Text.WriteString("SMTP", "Host", "h");
  ini.Text.WriteString("MAIL", "From", "f");
  ini.Save();
  EXPECT_EQ(pstest::ReadTextFile(folder / "p.ini"), "[SMTP]\r\nHost=h\r\n[MAIL]\r\nFrom=f\r\n");
  TIniFile again(DefaultPlatformFiles(), folder / "p.ini");
  EXPECT_EQ(again.Load(), TIniFile::TLoad::Read);
  EXPECT_EQ(again.Text.ReadString("smtp", "host", ""), "h");
}

// The bound holds at its edge: a file of exactly MaxIniFileBytes is read, one byte more is
// refused with an empty text; a folder is no settings file.
TEST(IniFileTest, FileLargerThanTheBoundOrNotAFileIsRefused) {
  pstest::TTempFolder folder;
  std::string content = "[SMTP]\r\nHost=h\r\n";
  content.resize(static_cast<size_t>(MaxIniFileBytes), ';');
  pstest::WriteTextFile(folder / "edge.ini", content);
  TIniFile edge(DefaultPlatformFiles(), folder / "edge.ini");
  EXPECT_EQ(edge.Load(), TIniFile::TLoad::Read);
  EXPECT_EQ(edge.Text.ReadString("SMTP", "Host", ""), "h");
  pstest::WriteTextFile(folder / "big.ini", content + ";");
  TIniFile big(DefaultPlatformFiles(), folder / "big.ini");
  EXPECT_EQ(big.Load(), TIniFile::TLoad::TooLarge);
  EXPECT_EQ(big.Text.Content(), "");
  TIniFile notAFile(DefaultPlatformFiles(), folder.Path());
  EXPECT_EQ(notAFile.Load(), TIniFile::TLoad::NotRegular);
}

}  // namespace
