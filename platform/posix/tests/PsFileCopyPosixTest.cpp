// The POSIX byte copy under the staged attachment: the kernel's copy, the copy the kernel
// refuses (a target opened for appending) and the plain copy give the same bytes, and each
// stops between its blocks when asked.
#include "PsFileCopyPosix.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owns one descriptor for its scope. A failed open leaves Fd negative, and the destructor then
// closes nothing. Copying is ruled out because two owners would close the same number twice.
class TDescriptor {
public:
  TDescriptor(const std::string& path, int flags) : Fd(::open(path.c_str(), flags | O_CLOEXEC, 0600)) {}
  ~TDescriptor() {
    if (Fd >= 0) ::close(Fd);
  }
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  int Fd;
};

struct TCopyCase {
  const char* Name;
  TPsFileCopyWay Way;
  // Added to the open flags of the target; 0 adds nothing.
  int TargetFlags;
};

class FileCopy : public ::testing::Test {
protected:
  FileCopy() {
    std::string pattern = (std::filesystem::temp_directory_path() / "postaci-copy-XXXXXX").string();
    // mkdtemp writes the real name over the six X in place, so it needs a writable string, and
    // pattern holds the finished path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    Folder = pattern;
  }
  ~FileCopy() override {
    // The overload with an error code reports a failure there instead of throwing out of a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }

  // A file of size bytes that no shift of a block boundary can reproduce.
  std::string WriteSource(size_t size) {
    std::string bytes(size, '\0');
    // Seeded with the size, so each run gives the same bytes for the same size.
    std::mt19937 random(static_cast<unsigned>(size));
    for (char& c : bytes) c = static_cast<char>(random());
    const std::string path = Folder + "/source";
    TDescriptor out(path, O_WRONLY | O_CREAT | O_TRUNC);
    EXPECT_EQ(::write(out.Fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return bytes;
  }

  std::string Read(const std::string& name) {
    TDescriptor in(Folder + "/" + name, O_RDONLY);
    std::string content;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(in.Fd, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<size_t>(n));
    return content;
  }

  std::string Folder;
};

class FileCopyWays : public FileCopy, public ::testing::WithParamInterface<TCopyCase> {};

TEST_P(FileCopyWays, GiveTheSourceBytesAtEverySize) {
  // Empty, one byte, one byte past the plain copy's buffer, several megabytes.
  for (const size_t size : {size_t{0}, size_t{1}, size_t{65537}, size_t{5} << 20}) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    const std::string bytes = WriteSource(size);
    ::unlink((Folder + "/target").c_str());
    {
      TDescriptor source(Folder + "/source", O_RDONLY);
      // O_EXCL makes the open fail if the target of the previous size is still there, so no old
      // bytes can pass for copied ones.
      TDescriptor target(Folder + "/target", O_RDWR | O_CREAT | O_EXCL | GetParam().TargetFlags);
      ASSERT_GE(target.Fd, 0);
      ASSERT_TRUE(CopyFileContent(source.Fd, target.Fd, GetParam().Way)) << std::strerror(errno);
    }
    // Both descriptors are closed by now; the content is read through a new one.
    EXPECT_EQ(Read("target"), bytes);
    struct stat info {};
    ASSERT_EQ(::stat((Folder + "/target").c_str(), &info), 0);
    // The length is checked through stat as well, on its own account: it is what other programs
    // see as the size of the file.
    EXPECT_EQ(static_cast<size_t>(info.st_size), size);  // the reserved blocks add no length
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, FileCopyWays,
                         ::testing::Values(TCopyCase{"Kernel", TPsFileCopyWay::Kernel, 0},
                                           TCopyCase{"KernelRefusedForAnAppendingTarget", TPsFileCopyWay::Kernel,
                                                     O_APPEND},
                                           TCopyCase{"Plain", TPsFileCopyWay::Plain, 0}),
                         [](const auto& row) { return std::string(row.param.Name); });

// The target exists but is opened for reading only, so writing to it gives EBADF whichever way is
// taken. The source must not be empty, or there would be nothing to write and nothing to fail.
TEST_F(FileCopy, TargetThatCannotBeWrittenFailsWithTheReason) {
  WriteSource(100000);
  { TDescriptor create(Folder + "/target", O_WRONLY | O_CREAT); }
  for (const TPsFileCopyWay way : {TPsFileCopyWay::Kernel, TPsFileCopyWay::Plain}) {
    TDescriptor source(Folder + "/source", O_RDONLY);
    TDescriptor target(Folder + "/target", O_RDONLY);
    // Cleared in each round, so that the EBADF of the first way cannot be taken for that of the
    // second.
    errno = 0;
    EXPECT_FALSE(CopyFileContent(source.Fd, target.Fd, way));
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(Read("target"), "");
  }
}

struct TStopCase {
  const char* Name;
  TPsFileCopyWay Way;
  size_t Block;  // the most one block moves
};

class FileCopyStops : public FileCopy, public ::testing::WithParamInterface<TStopCase> {};

// A stop asked before the second block: the copy ends there with ECANCELED, the target
// holding the first block's bytes (the caller removes it).
TEST_P(FileCopyStops, BetweenBlocksWithTheCancelReason) {
  WriteSource(size_t{20} << 20);
  int asks = 0;
  {
    TDescriptor source(Folder + "/source", O_RDONLY);
    TDescriptor target(Folder + "/target", O_RDWR | O_CREAT | O_EXCL);
    errno = 0;
    EXPECT_FALSE(CopyFileContent(source.Fd, target.Fd, GetParam().Way, [&] { return ++asks == 2; }));
    EXPECT_EQ(errno, ECANCELED);
  }
  EXPECT_EQ(asks, 2);
  const size_t copied = Read("target").size();
  EXPECT_GT(copied, 0u);
  EXPECT_LE(copied, GetParam().Block);
}

INSTANTIATE_TEST_SUITE_P(Ways, FileCopyStops,
                         ::testing::Values(TStopCase{"Kernel", TPsFileCopyWay::Kernel, size_t{16} << 20},
                                           TStopCase{"Plain", TPsFileCopyWay::Plain, size_t{64} << 10}),
                         [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
