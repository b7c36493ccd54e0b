// The settings file across runs of a program: beside the executable when a file is there
// (under the executable's name, across renames), otherwise postaci.ini in the user's
// settings folder. The probe program is copied under several names and run more than once;
// HOME and XDG_CONFIG_HOME are the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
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

size_t EntriesIn(const std::filesystem::path& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

// Sets (or, with nullopt, unsets) an environment variable for the object's life.
class TScopedVariable {
public:
  TScopedVariable(const char* name, const std::optional<std::string>& value) : Name(name) {
    if (const char* old = std::getenv(name)) Saved = old;
    Set(value);
  }
  ~TScopedVariable() { Set(Saved); }
  TScopedVariable(const TScopedVariable&) = delete;
  TScopedVariable& operator=(const TScopedVariable&) = delete;
  void Set(const std::optional<std::string>& value) {
    if (value) ::setenv(Name, value->c_str(), 1);
    else ::unsetenv(Name);
  }

private:
  const char* Name;
  std::optional<std::string> Saved;
};

// A fresh home without XDG_CONFIG_HOME, and a folder for the program.
class SettingsRun {
protected:
  std::string InstallProbe(const std::string& name) {
    const std::string program = ProgramFolder / name;
    std::filesystem::copy_file(POSTACI_SETTINGS_PROBE, program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    return program;
  }
  std::filesystem::path DefaultUserFile() const { return std::filesystem::path(Home.Path()) / ".config/postaci/postaci.ini"; }

  pstest::TTempFolder Home;
  pstest::TTempFolder ProgramFolder;
  TScopedVariable HomeVariable{"HOME", Home.Path()};
  TScopedVariable ConfigVariable{"XDG_CONFIG_HOME", std::nullopt};
};

class SettingsBesideProgramTest : public SettingsRun, public testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(SettingsBesideProgramTest, AFileBesideTheExecutableIsKeptUnderItsName) {
  const auto& [programName, settingsName] = GetParam();
  const std::string program = InstallProbe(programName);
  pstest::WriteTextFile(ProgramFolder / settingsName, "");  // portable use: the file is there

  int status = -1;
  EXPECT_EQ(RunProgram(program, {"mail.test", "ben@ornek.test", ""}, status), "\n\n\n");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(pstest::ReadTextFile(ProgramFolder / settingsName), "[SMTP]\r\nHost=mail.test\r\n[MAIL]\r\nFrom=ben@ornek.test\r\nTo=\r\n");
  EXPECT_EQ(RunProgram(program, {"h2", "f2", "t2"}, status), "mail.test\nben@ornek.test\n\n");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(RunProgram(program, {"h3", "f3", "t3"}, status), "h2\nf2\nt2\n");
  // Only the settings file and the program itself: no temporary file is left behind, and
  // nothing went into the user's folder.
  EXPECT_EQ(EntriesIn(std::filesystem::path(ProgramFolder.Path())), 2u);
  EXPECT_EQ(EntriesIn(std::filesystem::path(Home.Path())), 0u);
}

INSTANTIATE_TEST_SUITE_P(Names, SettingsBesideProgramTest,
                         testing::Values(std::pair{"postaci", "postaci.ini"}, std::pair{"postaci.exe", "postaci.ini"},
                                         std::pair{"my.mailer.bin", "my.mailer.ini"}, std::pair{"other", "other.ini"}),
                         [](const auto& row) { return "Case" + std::to_string(row.index); });

// XDG_CONFIG_HOME as set ("$HOME" stands for the test's home; nullopt: unset) and where
// postaci.ini must then be, below the home.
struct TUserFolderCase {
  std::optional<std::string> ConfigHome;
  std::string ExpectedFile;
};

class SettingsInUserFolderTest : public SettingsRun, public testing::TestWithParam<TUserFolderCase> {};

TEST_P(SettingsInUserFolderTest, WithoutAFileBesideTheProgramTheUserFolderIsCreatedAndUsed) {
  std::optional<std::string> configHome = GetParam().ConfigHome;
  if (configHome && configHome->rfind("$HOME", 0) == 0) configHome->replace(0, 5, Home.Path());
  ConfigVariable.Set(configHome);
  const std::string program = InstallProbe("postaci");

  int status = -1;
  EXPECT_EQ(RunProgram(program, {"mail.test", "ben@ornek.test", "sen@ornek.test"}, status), "\n\n\n");
  ASSERT_EQ(status, 0);
  const std::filesystem::path expected = std::filesystem::path(Home.Path()) / GetParam().ExpectedFile;
  EXPECT_EQ(pstest::ReadTextFile(expected), "[SMTP]\r\nHost=mail.test\r\n[MAIL]\r\nFrom=ben@ornek.test\r\nTo=sen@ornek.test\r\n");
  EXPECT_EQ(RunProgram(program, {"h2", "f2", "t2"}, status), "mail.test\nben@ornek.test\nsen@ornek.test\n");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(EntriesIn(expected.parent_path()), 1u);
  EXPECT_EQ(EntriesIn(std::filesystem::path(ProgramFolder.Path())), 1u);  // the program only
}

INSTANTIATE_TEST_SUITE_P(
    Places, SettingsInUserFolderTest,
    testing::Values(TUserFolderCase{std::nullopt, ".config/postaci/postaci.ini"},
                    TUserFolderCase{"", ".config/postaci/postaci.ini"},
                    TUserFolderCase{"relative/config", ".config/postaci/postaci.ini"},  // not absolute: ignored
                    TUserFolderCase{"$HOME/xdg/deep", "xdg/deep/postaci/postaci.ini"},
                    TUserFolderCase{"$HOME/xdg//", "xdg/postaci/postaci.ini"}),
    [](const auto& row) { return "Case" + std::to_string(row.index); });

class SettingsFileTest : public SettingsRun, public testing::Test {};

TEST_F(SettingsFileTest, EditedFileKeepsItsOtherLines) {
  const std::string program = InstallProbe("p");
  pstest::WriteTextFile(ProgramFolder / "p.ini", "; written by hand\n[mail]\nto = \"sen@ornek.test\"\nCc=keep\n\n[Other]\nx=1\n");
  int status = -1;
  EXPECT_EQ(RunProgram(program, {"h", "f", "t"}, status), "\n\nsen@ornek.test\n");
  ASSERT_EQ(status, 0);
  EXPECT_EQ(pstest::ReadTextFile(ProgramFolder / "p.ini"),
            "; written by hand\n[mail]\nTo=t\nCc=keep\nFrom=f\r\n\n[Other]\nx=1\n[SMTP]\r\nHost=h\r\n");
}

TEST_F(SettingsFileTest, AFolderBesideTheProgramIsNoSettingsFile) {
  const std::string program = InstallProbe("p");
  std::filesystem::create_directory(ProgramFolder / "p.ini");
  int status = -1;
  RunProgram(program, {"h", "f", "t"}, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::filesystem::is_directory(ProgramFolder / "p.ini"));
  EXPECT_EQ(pstest::ReadTextFile(DefaultUserFile()), "[SMTP]\r\nHost=h\r\n[MAIL]\r\nFrom=f\r\nTo=t\r\n");
}

TEST_F(SettingsFileTest, SettingsFileThatCannotBeWrittenIsReported) {
  const std::string program = InstallProbe("p");
  pstest::WriteTextFile(Home / ".config", "");  // a file where the folder of the settings must go
  int status = -1;
  RunProgram(program, {"h", "f", "t"}, status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ(pstest::ReadTextFile(Home / ".config"), "");
}

}  // namespace
