/*
 * Checks the front-consuming byte buffers, first with tests that run on both buffer types and then
 * with tests of the managed one alone. Bytes are appended at the end and taken or discarded at the
 * front, and a hook hears of each removal. The managed buffer merely advances past consumed bytes
 * until a threshold makes it compact, so its sizes and positions must count from the first unread
 * byte.
 */
#include "PsBuffers.h"
#include "PsException.h"
#include "PsTestAssertions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

template <typename Buffer>
class BufferTest : public ::testing::Test {
protected:
  void Fill(const std::string& bytes) { Buffer_.AppendBytes(bytes.data(), static_cast<int32_t>(bytes.size())); }
  Buffer Buffer_;
};

using BufferTypes = ::testing::Types<TPsSimpleBuffer, TPsManagedBuffer>;
TYPED_TEST_SUITE(BufferTest, BufferTypes);

// 11 bytes are filled and one more is added after the first take; the reported 6, 2 and 4 add up
// to these 12. Appending "!" after a removal must join "world" without a gap.
TYPED_TEST(BufferTest, TakesFromTheFrontAndReportsEveryRemoval) {
  std::vector<int32_t> removed;
  this->Buffer_.BytesRemovedHook = [&](TPsSimpleBuffer&, int32_t n) { removed.push_back(n); };
  this->Fill("hello world");
  EXPECT_EQ(this->Buffer_.TakeBytes(6), "hello ");
  EXPECT_EQ(this->Buffer_.Size(), 5);
  EXPECT_EQ(std::string(this->Buffer_.UnreadStart(), 5), "world");
  this->Fill("!");
  this->Buffer_.DiscardBytes(2);
  EXPECT_EQ(this->Buffer_.TakeBytes(4), "rld!");
  EXPECT_EQ(this->Buffer_.Size(), 0);
  EXPECT_EQ(removed, (std::vector<int32_t>{6, 2, 4}));
}

TYPED_TEST(BufferTest, TakingMoreThanHeldRaisesAndChangesNothing) {
  int hooks = 0;
  this->Buffer_.BytesRemovedHook = [&](TPsSimpleBuffer&, int32_t) { ++hooks; };
  this->Fill("abcd");
  EXPECT_THROW_MSG(this->Buffer_.TakeBytes(5), EPsNotEnoughDataInBuffer, "Not enough data in buffer.");
  EXPECT_THROW_MSG(this->Buffer_.DiscardBytes(5), EPsNotEnoughDataInBuffer, "Not enough data in buffer.");
  EXPECT_EQ(this->Buffer_.Size(), 4);
  EXPECT_EQ(this->Buffer_.TakeBytes(4), "abcd");
  // Only the last, successful take reports; the two refused calls must not run the hook.
  EXPECT_EQ(hooks, 1);
}

TEST(ManagedBuffer, ConsumingAdvancesUntilTheThresholdThenCompacts) {
  TPsManagedBuffer buffer;
  buffer.CompactThreshold = 8;
  const std::string bytes = "0123456789abcdef";
  buffer.AppendBytes(bytes.data(), 16);
  // 3 consumed bytes are below the threshold of 8, so only the start of the unread part moves.
  buffer.DiscardBytes(3);
  EXPECT_EQ(buffer.ConsumedBytes, 3);
  EXPECT_EQ(buffer.Size(), 13);
  EXPECT_EQ(buffer.Memory() + 3, buffer.UnreadStart()) << "no bytes moved yet";
  buffer.DiscardBytes(5);  // 8 consumed: compaction
  EXPECT_EQ(buffer.ConsumedBytes, 0);
  EXPECT_EQ(buffer.Memory(), buffer.UnreadStart());
  EXPECT_EQ(std::string(buffer.UnreadStart(), 8), "89abcdef");
  buffer.DiscardBytes(8);  // everything: emptied
  EXPECT_EQ(buffer.Size(), 0);
  EXPECT_EQ(buffer.ConsumedBytes, 0);
}

TEST(ManagedBuffer, DefaultThresholdIs32768) {
  TPsManagedBuffer buffer;
  const std::string block(40000, 'z');
  buffer.AppendBytes(block.data(), 40000);
  // One byte short of the threshold, which is reached at 32768 and not only once it is exceeded.
  buffer.DiscardBytes(32767);
  EXPECT_EQ(buffer.ConsumedBytes, 32767);
  buffer.DiscardBytes(1);
  EXPECT_EQ(buffer.ConsumedBytes, 0);
  EXPECT_EQ(buffer.Size(), 40000 - 32768);
}

TEST(ManagedBuffer, PositionsAndReadsSeeOnlyTheUnconsumedBytes) {
  TPsManagedBuffer buffer;
  const std::string bytes = "consumedREST";
  buffer.AppendBytes(bytes.data(), 12);
  buffer.DiscardBytes(8);
  // Position 1 is the "E" of "REST", not the second byte in memory.
  EXPECT_EQ(buffer.Seek(1, TPsSeekOrigin::Begin), 1);
  char out[8] = {};
  EXPECT_EQ(buffer.Read(out, 8), 3);
  EXPECT_EQ(std::string(out, 3), "EST");
  EXPECT_EQ(buffer.Seek(0, TPsSeekOrigin::End), 4);
  // Moving back too far stops at the first unread byte and cannot reach the consumed ones.
  EXPECT_EQ(buffer.Seek(-100, TPsSeekOrigin::Current), 0);
  // Writes at the current position, here 0, and overwrites "RE" instead of appending.
  EXPECT_EQ(buffer.Write("xy", 2), 2);
  EXPECT_EQ(std::string(buffer.UnreadStart(), 4), "xyST");
  // The new size counts unread bytes: 2 keeps "xy", whatever was consumed before them.
  buffer.SetSize(2);
  EXPECT_EQ(buffer.Size(), 2);
  buffer.Clear();
  EXPECT_EQ(buffer.ConsumedBytes, 0);
  EXPECT_EQ(buffer.Size(), 0);
}

}  // namespace
