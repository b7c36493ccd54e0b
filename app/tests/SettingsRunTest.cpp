// The settings file beside the running executable, across runs and renames: the probe
// program is copied under several names and run twice each.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "PsTempFolder.h"

#ifndef POSTACI_SETTINGS_PROBE
#error "POSTACI_SETTINGS_PROBE names the probe program"
#endif

namespace {

// Runs the program with the arguments; its standard output, and the exit status in status.
std::string RunProgram(const std::string& program, const std::vector<std::string>& arguments, int& status) {
  std::string command = "'" + program + "'";
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  std::string output;
  char buffer[256];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  status = ::pclose(pipe);
  return output;
}

class SettingsRunTest : public testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(SettingsRunTest, ValuesAreKeptBesideTheExecutableUnderItsName) {
  const auto& [programName, settingsName] = GetParam();
  pstest::TTempFolder folder;
  const std::string program = folder / programName;
  std::filesystem::copy_file(POSTACI_SETTINGS_PROBE, program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);

  int status = -1;
  EXPECT_EQ(RunProgram(program, {"mail.test", "ben@ornek.test", ""}, status), "\n\n\n");  // first run: no file
  ASSERT_EQ(status, 0);
  EXPECT_EQ(pstest::ReadTextFile(folder / settingsName), "[SMTP]\r\nHost=mail.test\r\n[MAIL]\r\nFrom=ben@ornek.test\r\nTo=\r\n");
  EXPECT_EQ(RunProgram(program, {"h2", "f2", "t2"}, status), "mail.test\nben@ornek.test\n\n");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(RunProgram(program, {"h3", "f3", "t3"}, status), "h2\nf2\nt2\n");
  // Only the settings file and the program itself: no temporary file is left behind.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) ++files;
  EXPECT_EQ(files, 2u);
}

INSTANTIATE_TEST_SUITE_P(Names, SettingsRunTest,
                         testing::Values(std::pair{"postaci", "postaci.ini"}, std::pair{"postaci.exe", "postaci.ini"},
                                         std::pair{"my.mailer.bin", "my.mailer.ini"}, std::pair{"other", "other.ini"}),
                         [](const auto& row) { return "Case" + std::to_string(row.index); });

TEST(SettingsFileTest, EditedFileKeepsItsOtherLines) {
  pstest::TTempFolder folder;
  const std::string program = folder / "p";
  std::filesystem::copy_file(POSTACI_SETTINGS_PROBE, program);
  pstest::WriteTextFile(folder / "p.ini", "; written by hand\n[mail]\nto = \"sen@ornek.test\"\nCc=keep\n\n[Other]\nx=1\n");
  int status = -1;
  EXPECT_EQ(RunProgram(program, {"h", "f", "t"}, status), "\n\nsen@ornek.test\n");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(pstest::ReadTextFile(folder / "p.ini"),
            "; written by hand\n[mail]\nTo=t\nCc=keep\nFrom=f\r\n\n[Other]\nx=1\n[SMTP]\r\nHost=h\r\n");
}

TEST(SettingsFileTest, SettingsPathThatCannotBeReplacedIsReported) {
  pstest::TTempFolder folder;
  const std::string program = folder / "p";
  std::filesystem::copy_file(POSTACI_SETTINGS_PROBE, program);
  pstest::WriteTextFile(folder / "p.ini", "[SMTP]\r\nHost=old\r\n");
  // A settings file that is a folder cannot be replaced.
  std::filesystem::remove(folder / "p.ini");
  std::filesystem::create_directory(folder / "p.ini");
  int status = -1;
  RunProgram(program, {"h", "f", "t"}, status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_TRUE(std::filesystem::is_directory(folder / "p.ini"));
}

}  // namespace
