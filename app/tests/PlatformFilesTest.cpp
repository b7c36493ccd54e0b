// The POSIX file backend: existence, folder creation, copies with replacement, and the
// atomic replacement of a settings file, also when the writer dies half-way.
#include <gtest/gtest.h>

#include "PsStreams.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PsCodePage.h"
#include "PsPlatformFiles.h"
#include "TempFolder.h"

namespace {

TPlatformFiles& Files() { return DefaultPlatformFiles(); }

size_t FilesIn(const TTempFolder& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path)) ++n;
  return n;
}

TEST(PlatformFilesTest, FolderIsNoFile) {
  TTempFolder folder;
  EXPECT_FALSE(Files().FileExists(folder.Str()));
  EXPECT_TRUE(Files().DirectoryExists(folder.Str()));
  EXPECT_FALSE(Files().FileExists(folder / "none"));
  EXPECT_TRUE(Files().CreateFolder(folder / "sub"));
  EXPECT_FALSE(Files().CreateFolder(folder / "sub"));
  EXPECT_TRUE(Files().DirectoryExists(folder / "sub"));
}

TEST(PlatformFilesTest, PathsAreCodePageTextsConvertedForTheFileSystem) {
  TTempFolder folder;
  WriteTextFile(folder / "özet.txt", "x");
  const std::string ansiPath = Utf8ToAnsi(folder / "özet.txt");
  EXPECT_TRUE(Files().FileExists(ansiPath));
  EXPECT_EQ(Files().NativePath(ansiPath), folder / "özet.txt");
}

TEST(PlatformFilesTest, CopyReplacesTheTargetAndKeepsBytes) {
  TTempFolder folder;
  std::string content(300000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  WriteTextFile(folder / "a", content);
  WriteTextFile(folder / "b", "old");
  ASSERT_TRUE(Files().StageCopy(folder / "a", folder / "b"));
  EXPECT_EQ(ReadTextFile(folder / "b"), content);
  // Onto itself: the file stays whole.
  ASSERT_TRUE(Files().StageCopy(folder / "a", folder / "a"));
  EXPECT_EQ(ReadTextFile(folder / "a"), content);
  EXPECT_EQ(FilesIn(folder), 2u);  // no temporary file left
}

TEST(PlatformFilesTest, FailedCopyLeavesNothing) {
  TTempFolder folder;
  WriteTextFile(folder / "a", "x");
  EXPECT_FALSE(Files().StageCopy(folder / "missing", folder / "b"));
  EXPECT_FALSE(Files().StageCopy(folder / "a", folder / "no-folder/b"));
  EXPECT_FALSE(Files().StageCopy(folder / "a", folder.Str()));  // the target is a folder
  EXPECT_FALSE(Files().StageCopy(folder.Str(), folder / "c"));  // the source is a folder
  EXPECT_EQ(FilesIn(folder), 1u);
}

TEST(PlatformFilesTest, AtomicWriteReplacesContentAndKeepsTheMode) {
  TTempFolder folder;
  const std::string path = folder / "s.ini";
  Files().WriteFileAtomically(path, "one");
  EXPECT_EQ(ReadTextFile(path), "one");
  ::chmod(path.c_str(), 0600);
  Files().WriteFileAtomically(path, "two");
  EXPECT_EQ(ReadTextFile(path), "two");
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(FilesIn(folder), 1u);
}

TEST(PlatformFilesTest, AtomicWriteIntoAMissingFolderThrowsWithThePath) {
  TTempFolder folder;
  try {
    Files().WriteFileAtomically(folder / "none/s.ini", "x");
    FAIL() << "no exception";
  } catch (const EPlatformFileError& e) {
    EXPECT_NE(std::string(e.what()).find(folder / "none/s.ini"), std::string::npos) << e.what();
  }
}

// The writer limited to a file size below the new content: with SIGXFSZ at its default the
// process dies in the middle of writing; with it ignored the write fails with EFBIG.
// Either way the old settings file must stay whole.
int WriteInChildWithSizeLimit(const std::string& path, const std::string& content, bool dieOnLimit) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, dieOnLimit ? SIG_DFL : SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      DefaultPlatformFiles().WriteFileAtomically(path, content);
    } catch (const EPlatformFileError&) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

TEST(PlatformFilesTest, WriterDyingHalfWayLeavesTheOldFile) {
  TTempFolder folder;
  const std::string path = folder / "s.ini";
  WriteTextFile(path, "[SMTP]\r\nHost=old\r\n");
  const int status = WriteInChildWithSizeLimit(path, std::string(100000, 'n'), true);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(ReadTextFile(path), "[SMTP]\r\nHost=old\r\n");
}

TEST(PlatformFilesTest, FailedWriteThrowsAndLeavesTheOldFile) {
  TTempFolder folder;
  const std::string path = folder / "s.ini";
  WriteTextFile(path, "old");
  const int status = WriteInChildWithSizeLimit(path, std::string(100000, 'n'), false);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(ReadTextFile(path), "old");
  EXPECT_EQ(FilesIn(folder), 1u);
}

}  // namespace
