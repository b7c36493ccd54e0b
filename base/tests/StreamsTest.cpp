/*
 * Runs the memory, read-only memory and file streams through the same basic steps of writing,
 * seeking and reading. Reads near the end return what is left, while ReadBuffer and a missing file
 * must raise exceptions with exact texts.
 */
#include "PsStreams.h"
#include "PsTestAssertions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <filesystem>

#include "PsTestSystem.h"

namespace {

TEST(MemoryStream, WritesReadsAndSeeks) {
  TPsMemoryStream stream;
  stream.WriteBuffer("hello world", 11);
  EXPECT_EQ(stream.Size(), 11);
  EXPECT_EQ(stream.Position(), 11);
  stream.SetPosition(6);
  char buf[16] = {};
  // Position 6 of 11 leaves 5 bytes, so the request for 16 comes back short without an error.
  EXPECT_EQ(stream.Read(buf, 16), 5);
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(stream.Read(buf, 16), 0);
  stream.SetPosition(0);
  // Overwrites one byte in place; the rest of the text and its length stay.
  stream.WriteBuffer("J", 1);
  EXPECT_EQ(stream.AsString(), "Jello world");
  stream.Clear();
  EXPECT_EQ(stream.Size(), 0);
}

TEST(ReadMemoryStream, ReadsInPlaceAndIgnoresWrites) {
  const std::string text = "abcdef";
  TPsReadMemoryStream stream(text);
  char buf[4] = {};
  EXPECT_EQ(stream.Read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_EQ(stream.Write("zz", 2), 0);
  EXPECT_EQ(text, "abcdef");
  EXPECT_EQ(stream.Size(), 6);
  // A seek past the end stops at the size, 6, so the one-byte ReadBuffer below finds nothing.
  EXPECT_EQ(stream.Seek(100, TPsSeekOrigin::Begin), 6);
  EXPECT_THROW_MSG(stream.ReadBuffer(buf, 1), EReadError, "Stream read error");
}

TEST(FileStream, ReadsAFileAndNamesAMissingOne) {
  const std::string folder = pstest::MakeTemporaryFolder("postaci-stream-");
  const std::string path = (std::filesystem::path(folder) / "file").string();
  {
    TPsFileStream out(path, TPsFileMode::Create);
    out.WriteBuffer("0123456789", 10);
  }
  {
    TPsFileStream in(path, TPsFileMode::OpenRead);
    EXPECT_EQ(in.Size(), 10);
    in.SetPosition(7);
    char buf[8] = {};
    EXPECT_EQ(in.Read(buf, 8), 3);
    EXPECT_EQ(std::string(buf, 3), "789");
  }
  std::remove(path.c_str());
  try {
    TPsFileStream missing(path, TPsFileMode::OpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + path + "\". " + pstest::MissingFileText());
  }
  // Removes only an empty folder, so the file has to be deleted first.
  std::filesystem::remove(folder);
}

}  // namespace
