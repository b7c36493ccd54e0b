// The Windows files backend: its fixed folders, the program's path, UTF-8 names of any
// script reaching the wide API, the share modes of the file stream and of the staged copy.
#include "PsPlatformFiles.h"
#include "PsStreams.h"
#include "PsTestSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace {

TPlatformFiles& Files() { return DefaultPlatformFiles(); }

TEST(WindowsFiles, StagingFolderIsTheProgramsOwnAndPathsUseBackslashes) {
  EXPECT_EQ(Files().StagingFolder(), "C:\\dokumler");
  EXPECT_EQ(Files().PathSeparator(), '\\');
  const std::string exe = Files().ExecutablePath();
  ASSERT_GT(exe.size(), 4u);
  EXPECT_EQ(exe.substr(exe.size() - 4), ".exe");
  EXPECT_TRUE(Files().FileExists(exe));
  EXPECT_FALSE(Files().FileExists(exe.substr(0, exe.rfind('\\'))));
  EXPECT_TRUE(Files().DirectoryExists(exe.substr(0, exe.rfind('\\'))));
}

class WindowsFileStreams : public testing::Test {
protected:
  void TearDown() override { std::filesystem::remove_all(Folder); }
  std::string Folder = pstest::MakeTemporaryFolder("postaci-win-");
  // A name code page 1254 holds and one it cannot (Cyrillic, an emoji outside the BMP).
  std::string Path = Folder + "\\özet.txt";
};

TEST_F(WindowsFileStreams, NamesOfAnyScriptReachTheFileSystemAndCopiesReplace) {
  {
    TPsFileStream out(Path, TPsFileMode::Create);
    out.WriteBuffer("abc", 3);
  }
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(Folder) / std::filesystem::path(L"\u00F6zet.txt")));
  const std::string copy = Folder + "\\отчет 📊.txt";
  Files().WriteFileAtomically(copy, "old");
  std::unique_ptr<TPsStream> staged = Files().StageCopy(Path, copy, {});
  ASSERT_NE(staged, nullptr);
  // The copy is read back from its start through the handle it was written with, while its
  // name already stands for it.
  char got[8] = {};
  EXPECT_EQ(staged->Read(got, sizeof got), 3);
  EXPECT_EQ(std::string(got, 3), "abc");
  staged.reset();
  std::string content;
  ASSERT_TRUE(Files().ReadSmallFile(copy, content));
  EXPECT_EQ(content, "abc");
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(Folder) /
                                      std::filesystem::path(L"\u043E\u0442\u0447\u0435\u0442 \U0001F4CA.txt")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder), std::filesystem::directory_iterator()), 2)
      << "no temporary file is left";
}

// A stop between two blocks (a cancelled send) ends the copy like a failure: the target
// stays as it was and the temporary file goes.
TEST_F(WindowsFileStreams, AStoppedCopyLeavesTheTargetAsItWas) {
  {
    TPsFileStream out(Path, TPsFileMode::Create);
    const std::string content(size_t{1} << 20, 'a');
    out.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  }
  const std::string target = Folder + "\\fatura.txt";
  Files().WriteFileAtomically(target, "old");
  int asks = 0;
  EXPECT_EQ(Files().StageCopy(Path, target, [&] { return ++asks == 2; }), nullptr);
  EXPECT_EQ(asks, 2);
  std::string content;
  ASSERT_TRUE(Files().ReadSmallFile(target, content));
  EXPECT_EQ(content, "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder), std::filesystem::directory_iterator()), 2)
      << "no temporary file is left";
}

// A send reads its staged copy through the handle staging returned. No other handle may
// write that file, so it cannot be cut or grown under the send; a later staging of the same
// name still replaces it, and each reader keeps its own bytes.
TEST_F(WindowsFileStreams, AStagedCopyHeldOpenIsReplacedButNeverChanged) {
  const auto writeSource = [&](const std::string& content) {
    TPsFileStream out(Path, TPsFileMode::Create);
    out.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
  };
  const auto readAll = [](TPsStream& stream) {
    char got[16] = {};
    return std::string(got, static_cast<size_t>(stream.Read(got, sizeof got)));
  };
  const std::string target = Folder + "\\fatura.txt";
  writeSource("first");
  std::unique_ptr<TPsStream> first = Files().StageCopy(Path, target, {});
  ASSERT_NE(first, nullptr);
  EXPECT_THROW(TPsFileStream(target, TPsFileMode::Create), EFOpenError);
  std::error_code resized;
  std::filesystem::resize_file(target, 1, resized);
  EXPECT_TRUE(resized) << "the staged copy was cut under its reader";

  writeSource("second!");
  std::unique_ptr<TPsStream> second = Files().StageCopy(Path, target, {});
  ASSERT_NE(second, nullptr) << "a copy held open is replaced";
  EXPECT_EQ(readAll(*first), "first");
  EXPECT_EQ(readAll(*second), "second!");
  std::string content;
  ASSERT_TRUE(Files().ReadSmallFile(target, content));
  EXPECT_EQ(content, "second!");
  first.reset();
  second.reset();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder), std::filesystem::directory_iterator()), 2)
      << "the replaced copy goes with its last handle";
}

TEST_F(WindowsFileStreams, ReadingSharesAndCreatingIsExclusive) {
  { TPsFileStream out(Path, TPsFileMode::Create); }
  {
    TPsFileStream reader(Path, TPsFileMode::OpenRead);
    EXPECT_NO_THROW(TPsFileStream(Path, TPsFileMode::OpenRead));
    std::string content;
    EXPECT_TRUE(DefaultPlatformFiles().ReadSmallFile(Path, content)) << "another reader gets in";
  }
  TPsFileStream writer(Path, TPsFileMode::Create);
  EXPECT_THROW(TPsFileStream(Path, TPsFileMode::OpenRead), EFOpenError);
  EXPECT_THROW(TPsFileStream(Path, TPsFileMode::Create), EFOpenError);
}

}  // namespace
