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
#include "PsTempFolder.h"

namespace {

// Runs the platform file backend against the real file system: each test makes its own temporary
// folder, prepares files there, calls the backend through Files(), then reads the folder back.
// Most checks pair the content found at the target name with a count of the folder's entries, so a
// leftover temporary file fails a test even when the content is right. Copies report failure by an
// empty result, atomic writes by throwing EPlatformFileError. Writes that must fail half-way run
// in a forked child, and the parent judges the file left behind.
TPlatformFiles& Files() { return DefaultPlatformFiles(); }

// Counts direct entries of every kind, subfolders and links included, without descending into
// them.
size_t FilesIn(const pstest::TTempFolder& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) ++n;
  return n;
}

TEST(PlatformFilesTest, FolderIsNoFile) {
  pstest::TTempFolder folder;
  EXPECT_FALSE(Files().FileExists(folder.Path()));
  EXPECT_TRUE(Files().DirectoryExists(folder.Path()));
  EXPECT_FALSE(Files().FileExists(folder / "none"));
  EXPECT_TRUE(Files().CreateFolder(folder / "sub"));
  // False here means nothing was created, not that the folder is absent: it still exists on the
  // next line.
  EXPECT_FALSE(Files().CreateFolder(folder / "sub"));
  EXPECT_TRUE(Files().DirectoryExists(folder / "sub"));
}

TEST(PlatformFilesTest, PathsAreUtf8AsTheFileSystemHoldsThem) {
  pstest::TTempFolder folder;
  // The names hold characters of two, three and four UTF-8 bytes.
  for (const char* name : {"özet.txt", "отчет.txt", "日本.txt", "Şubat 📊.pdf"}) {
    pstest::WriteTextFile(folder / name, "x");
    EXPECT_TRUE(Files().FileExists(folder / name)) << name;
    EXPECT_EQ(Files().NativePath(folder / name), folder / name);
  }
}

TEST(PlatformFilesTest, CopyReplacesTheTargetAndKeepsBytes) {
  pstest::TTempFolder folder;
  std::string content(300000, '\0');
  // As 7 is odd, the pattern passes through all 256 byte values before repeating (i = 37 gives
  // 259, stored as 3), so zero bytes, CR and LF must all survive the copy.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  pstest::WriteTextFile(folder / "a", content);
  pstest::WriteTextFile(folder / "b", "old");
  // The returned stream is destroyed at the end of this statement, so the target has to outlive
  // it. The empty third argument means no stop callback.
  ASSERT_TRUE(Files().StageCopy(folder / "a", folder / "b", {}));
  EXPECT_EQ(pstest::ReadTextFile(folder / "b"), content);
  // Onto itself: the file stays whole.
  ASSERT_TRUE(Files().StageCopy(folder / "a", folder / "a", {}));
  EXPECT_EQ(pstest::ReadTextFile(folder / "a"), content);
  EXPECT_EQ(FilesIn(folder), 2u);  // no temporary file left
}

TEST(PlatformFilesTest, FailedCopyLeavesNothing) {
  pstest::TTempFolder folder;
  pstest::WriteTextFile(folder / "a", "x");
  EXPECT_FALSE(Files().StageCopy(folder / "missing", folder / "b", {}));
  EXPECT_FALSE(Files().StageCopy(folder / "a", folder / "no-folder/b", {}));
  EXPECT_FALSE(Files().StageCopy(folder / "a", folder.Path(), {}));  // the target is a folder
  EXPECT_FALSE(Files().StageCopy(folder.Path(), folder / "c", {}));  // the source is a folder
  EXPECT_EQ(FilesIn(folder), 1u);
}

// A stop between two blocks (a cancelled send) ends the copy like a failure.
TEST(PlatformFilesTest, StoppedCopyLeavesTheTargetAsItWasAndNoTemporaryFile) {
  pstest::TTempFolder folder;
  pstest::WriteTextFile(folder / "a", std::string(size_t{1} << 20, 'a'));
  pstest::WriteTextFile(folder / "b", "old");
  int asks = 0;
  // The callback answers no to the first question and yes to the second, so the copy is already
  // under way when it is stopped. The counter also shows that nothing is asked after the yes.
  EXPECT_FALSE(Files().StageCopy(folder / "a", folder / "b", [&] { return ++asks == 2; }));
  EXPECT_EQ(asks, 2);
  EXPECT_EQ(pstest::ReadTextFile(folder / "b"), "old");
  EXPECT_EQ(FilesIn(folder), 2u);
}

TEST(PlatformFilesTest, AtomicWriteReplacesContentAndKeepsTheMode) {
  pstest::TTempFolder folder;
  const std::string path = folder / "s.ini";
  Files().WriteFileAtomically(path, "one");
  EXPECT_EQ(pstest::ReadTextFile(path), "one");
  ::chmod(path.c_str(), 0600);
  Files().WriteFileAtomically(path, "two");
  EXPECT_EQ(pstest::ReadTextFile(path), "two");
  // The mask keeps the nine read, write and execute bits; the expected value is the 0600 set
  // above, which the replacement has to carry over.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(FilesIn(folder), 1u);
}

TEST(PlatformFilesTest, AtomicWriteIntoAMissingFolderThrowsWithThePath) {
  pstest::TTempFolder folder;
  try {
    Files().WriteFileAtomically(folder / "none/s.ini", "x");
    // FAIL also returns from the test, so a write that wrongly succeeds cannot pass silently.
    FAIL() << "no exception";
  } catch (const EPlatformFileError& e) {
    EXPECT_NE(std::string(e.what()).find(folder / "none/s.ini"), std::string::npos) << e.what();
  }
}

// The writer limited to a file size below the new content: with SIGXFSZ at its default the
// process dies in the middle of writing; with it ignored the write fails with EFBIG.
// Either way the old settings file must stay whole.
int WriteInChildWithSizeLimit(const std::string& path, const std::string& content, bool dieOnLimit) {
  // The size limit and the signal setting belong to a process, so they are set in a child and
  // leave the test runner untouched.
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, dieOnLimit ? SIG_DFL : SIG_IGN);
    // Soft and hard limit are both 4096 bytes; the callers' 100000 bytes cross it after the
    // writing has begun.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The child leaves through _exit and so never returns into its copy of the test runner. Code 3
    // means the backend threw, 0 that the write went through.
    try {
      DefaultPlatformFiles().WriteFileAtomically(path, content);
    } catch (const EPlatformFileError&) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // This is the raw wait status; callers must take it apart with the WIF macros before reading a
  // signal or exit code.
  return status;
}

TEST(PlatformFilesTest, WriterDyingHalfWayLeavesTheOldFile) {
  pstest::TTempFolder folder;
  const std::string path = folder / "s.ini";
  pstest::WriteTextFile(path, "[SMTP]\r\nHost=old\r\n");
  const int status = WriteInChildWithSizeLimit(path, std::string(100000, 'n'), true);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  // Entries are not counted here, because a killed process has no chance to remove its temporary
  // file.
  EXPECT_EQ(pstest::ReadTextFile(path), "[SMTP]\r\nHost=old\r\n");
}

TEST(PlatformFilesTest, FailedWriteThrowsAndLeavesTheOldFile) {
  pstest::TTempFolder folder;
  const std::string path = folder / "s.ini";
  pstest::WriteTextFile(path, "old");
  const int status = WriteInChildWithSizeLimit(path, std::string(100000, 'n'), false);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(pstest::ReadTextFile(path), "old");
  EXPECT_EQ(FilesIn(folder), 1u);
}

}  // namespace

namespace {
std::string ReadAll(TPsStream& stream) {
  std::string content(static_cast<size_t>(stream.Size()), '\0');
  // Rewinding first makes the result independent of where the stream stood.
  stream.SetPosition(0);
  stream.ReadBuffer(content.data(), static_cast<int64_t>(content.size()));
  return content;
}
}  // namespace

TEST(PlatformFilesTest, StagedCopyReadsItsOwnBytesAfterAnotherCopyTookTheName) {
  pstest::TTempFolder folder;
  pstest::WriteTextFile(folder / "a", "customer A's file");
  pstest::WriteTextFile(folder / "b", "customer B's file, longer");
  const std::unique_ptr<TPsStream> first = Files().StageCopy(folder / "a", folder / "staged", {});
  // The first stream is still open while its name is taken over. It can keep its bytes only if the
  // second copy puts a new file under the name instead of rewriting the old one in place.
  const std::unique_ptr<TPsStream> second = Files().StageCopy(folder / "b", folder / "staged", {});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(ReadAll(*first), "customer A's file");
  EXPECT_EQ(ReadAll(*second), "customer B's file, longer");
  EXPECT_EQ(pstest::ReadTextFile(folder / "staged"), "customer B's file, longer");
}

// The parameter is the length in bytes of the target's file name, extension included and folder
// excluded.
class LongTargetName : public testing::TestWithParam<size_t> {};

// The temporary name must fit the file-name limit (255 bytes) whenever the target's does,
// also when the name ends in characters of several bytes.
TEST_P(LongTargetName, IsStagedAndLeavesNoTemporaryFile) {
  pstest::TTempFolder folder;
  pstest::WriteTextFile(folder / "a", "x");
  std::string name(GetParam() - 4, 'n');
  // For 255 the name is 245 times "n", six bytes of "ö" and the four of ".txt". Shortening it at a
  // fixed byte count could split a character.
  if (name.size() >= 6) name.replace(name.size() - 6, 6, "\xc3\xb6\xc3\xb6\xc3\xb6");  // "ööö" in UTF-8
  name += ".txt";
  ASSERT_EQ(name.size(), GetParam());
  EXPECT_TRUE(Files().StageCopy(folder / "a", folder / name, {}));
  EXPECT_EQ(pstest::ReadTextFile(folder / name), "x");
  EXPECT_EQ(FilesIn(folder), 2u);
}

// A suffix of 7 bytes, for instance, would still fit behind 248 (255) but not behind 249 (256);
// 255 leaves no room for a single added byte.
INSTANTIATE_TEST_SUITE_P(Lengths, LongTargetName, testing::Values(size_t{248}, size_t{249}, size_t{252}, size_t{255}));

TEST(PlatformFilesTest, AtomicWriteThroughASymbolicLinkUpdatesItsTarget) {
  pstest::TTempFolder folder;
  std::filesystem::create_directory(folder / "real");
  pstest::WriteTextFile(folder / "real/s.ini", "old");
  // A relative link target is resolved from the link's own folder, not from the working directory.
  std::filesystem::create_symlink("real/s.ini", folder / "link.ini");
  Files().WriteFileAtomically(folder / "link.ini", "new");
  // A rename onto the link's own path would replace the link with a plain file, so the write has
  // to go to the path it points to.
  EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.ini")) << "the link stays a link";
  EXPECT_EQ(pstest::ReadTextFile(folder / "real/s.ini"), "new");
  EXPECT_EQ(FilesIn(folder), 2u);  // the folder and the link: the temporary file stood beside the target
}

TEST(PlatformFilesTest, ReadOnlyFileIsNotReplaced) {
  pstest::TTempFolder folder;
  const std::string path = folder / "s.ini";
  pstest::WriteTextFile(path, "kept");
  ::chmod(path.c_str(), 0444);
  // On POSIX, renaming over a file needs write permission on the folder, not on the file, so mode
  // 0444 alone would not stop a replacement; the backend has to refuse it.
  EXPECT_THROW(Files().WriteFileAtomically(path, "new"), EPlatformFileError);
  EXPECT_EQ(pstest::ReadTextFile(path), "kept");
  EXPECT_EQ(FilesIn(folder), 1u);
}
