// The command line of postaci-send.
#include <gtest/gtest.h>

#include <map>

#include <stdexcept>

#include "ConsoleOptions.h"

namespace {

// Pins down how the command line is read, by handing ParseConsoleOptions lists of arguments
// without the program's name. Accepted lists are judged by the fields of the returned
// TConsoleOptions, refused ones by std::invalid_argument. The tests share no state, so their order
// does not matter. The last test works on the usage text instead and ties it to
// ConsoleOptionNames, so an option added to one and not to the other fails there.
TEST(ConsoleOptionsTest, EveryOptionInBothForms) {
  const TConsoleOptions o = ParseConsoleOptions({"--host", "mail.test", "--from=a@b", "--to", "c@d, e@f", "--bcc", "x@y",
                                                 "--bcc=", "--subject", "Konu", "--body", "satır\nikinci", "--attach",
                                                 "/tmp/ek.bin", "--new-name", "yeni", "--port", "2525", "--yes"});
  EXPECT_EQ(o.Host, "mail.test");
  EXPECT_EQ(o.From, "a@b");
  EXPECT_EQ(o.To, "c@d, e@f");
  // A repeated --bcc adds an entry, and the empty value of "--bcc=" is kept as an entry of its
  // own. --to differs: its comma-separated list stays one string.
  EXPECT_EQ(o.BlindCopies, (std::vector<std::string>{"x@y", ""}));
  EXPECT_EQ(o.Subject, "Konu");
  EXPECT_EQ(o.Body, "satır\nikinci");
  EXPECT_FALSE(o.BodyFile);
  EXPECT_EQ(o.Attach, "/tmp/ek.bin");
  EXPECT_EQ(o.NewName, "yeni");
  EXPECT_EQ(o.Port, 2525);
  EXPECT_TRUE(o.Yes);
  EXPECT_FALSE(o.Help);
}

TEST(ConsoleOptionsTest, Defaults) {
  const TConsoleOptions o = ParseConsoleOptions({});
  EXPECT_EQ(o.Port, 25);
  EXPECT_FALSE(o.Yes);
  EXPECT_TRUE(o.BlindCopies.empty());
  EXPECT_TRUE(ParseConsoleOptions({"--help"}).Help);
}

TEST(ConsoleOptionsTest, SaveAndVersion) {
  EXPECT_EQ(ParseConsoleOptions({"--save", "ileti.eml"}).SaveFile, "ileti.eml");
  EXPECT_EQ(ParseConsoleOptions({"--save=/tmp/a b.eml"}).SaveFile, "/tmp/a b.eml");
  EXPECT_FALSE(ParseConsoleOptions({}).SaveFile);
  EXPECT_TRUE(ParseConsoleOptions({"--version"}).Version);
  // The project's version from CMake, which help2man and the packages take too.
  EXPECT_EQ(ConsoleVersion(), "postaci-send " PROJECT_VERSION "\n");
  // --version takes no value and --save needs one, so both the surplus and the missing value must
  // throw.
  EXPECT_THROW(ParseConsoleOptions({"--version=2"}), std::invalid_argument);
  EXPECT_THROW(ParseConsoleOptions({"--save"}), std::invalid_argument);
}

TEST(ConsoleOptionsTest, BadUsageIsRefused) {
  // Each row is a whole command line. The port rows sit just outside 1 to 65535 or are not purely
  // a number; --body and --body-file exclude each other. --password-file is refused here on its
  // own, while SecurityLoginAndTrustedFile passes it together with --user and --security.
  const std::vector<std::vector<std::string>> bad = {
      {"--hots", "x"},         {"--host"},          {"--port", "0"},       {"--port", "65536"},
      {"--port", "25x"},       {"--port", ""},      {"--yes=1"},           {"extra"},
      {"--body", "a", "--body-file", "b"},
      {"--security", "ssl"},   {"--security", ""},  {"--password-file", "p"},
  };
  for (const auto& arguments : bad) {
    EXPECT_THROW(ParseConsoleOptions(arguments), std::invalid_argument) << testing::PrintToString(arguments);
  }
}

TEST(ConsoleOptionsTest, SecurityLoginAndTrustedFile) {
  const TConsoleOptions o = ParseConsoleOptions(
      {"--security", "starttls", "--user", "kullanici", "--password-file=/tmp/p", "--cafile", "/tmp/ca.pem"});
  EXPECT_EQ(o.Security, seStartTls);
  EXPECT_EQ(o.User, "kullanici");
  EXPECT_EQ(o.PasswordFile, "/tmp/p");
  EXPECT_EQ(o.CAFile, "/tmp/ca.pem");
}

// Without --port the port follows the mode; a port given wins in any order.
TEST(ConsoleOptionsTest, DefaultPortFollowsTheSecurityMode) {
  EXPECT_EQ(ParseConsoleOptions({"--security", "none"}).Port, 25);
  EXPECT_EQ(ParseConsoleOptions({"--security", "starttls"}).Port, 587);
  EXPECT_EQ(ParseConsoleOptions({"--security=tls"}).Port, 465);
  EXPECT_EQ(ParseConsoleOptions({"--port", "2525", "--security", "tls"}).Port, 2525);
  EXPECT_EQ(ParseConsoleOptions({"--security", "starttls", "--port", "25"}).Port, 25);
}

// The usage text (and the manual page made from it) names every option the parser takes
// exactly once as the start of an option line, and no option the parser does not take.
TEST(ConsoleUsageTest, ListsEveryOptionOnceAndNoOther) {
  const std::string usage = ConsoleUsage();
  std::map<std::string, int> listed;
  size_t start = 0;
  while (start < usage.size()) {
    const size_t end = usage.find('\n', start);
    // A last line without a newline gives end == npos: the rest of the text is taken, and start
    // then moves to usage.size(), which ends the loop.
    const std::string line = usage.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The name runs from column 2 to the next space: in "  --port N" that space is at 8, so 6
    // characters give "--port". Without a further space the count is huge and substr stops at the
    // line's end.
    if (line.rfind("  --", 0) == 0) ++listed[line.substr(2, line.find(' ', 2) - 2)];
    start = end == std::string::npos ? usage.size() : end + 1;
  }
  const std::vector<std::string> names = ConsoleOptionNames();
  for (const std::string& name : names) EXPECT_EQ(listed[name], 1) << name;
  // Indexing above inserted any name the usage lacks, with count 0, so by now the map holds all
  // the parser's names. A larger size therefore means the usage lists an option the parser does
  // not name.
  EXPECT_EQ(listed.size(), names.size());
  // The password sources' options are among them.
  for (const char* name : {"--password-file", "--password-command", "--forget-password"}) EXPECT_EQ(listed[name], 1) << name;
}

}  // namespace
