#include "PsMessageFile.h"

#include "PsIOHandlerStream.h"
#include "PsMessage.h"
#include "PsMessageClient.h"

#include <memory>
#include <string>

namespace {

// Takes back the dot rule: DATA text has only CR LF line ends and every line in it that
// begins with "." got one more "." in front, so the first "." of such a line is dropped.
class TDotRuleUndoStream : public TPsStream {
public:
  explicit TDotRuleUndoStream(TPsStream& target) : Target(target) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, TPsSeekOrigin) override { return -1; }

  int64_t Write(const void* buffer, int64_t count) override {
    const auto* bytes = static_cast<const char*>(buffer);
    Scratch.clear();
    for (int64_t i = 0; i < count; ++i) {
      const char byte = bytes[i];
      if (!(LineStart && byte == '.')) Scratch += byte;
      LineStart = byte == '\n';
    }
    Target.WriteBuffer(Scratch.data(), static_cast<int64_t>(Scratch.size()));
    return count;
  }

private:
  TPsStream& Target;
  bool LineStart = true;
  std::string Scratch;
};

// Counts what is written to it.
class TCountingStream : public TPsStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, TPsSeekOrigin) override { return -1; }
  int64_t Write(const void*, int64_t count) override {
    Count += count;
    return count;
  }
  int64_t Count = 0;
};

// The message writer with every attachment's content counted instead of encoded.
class TSizingWriter : public TPsMessageClient {
public:
  int64_t AttachmentBytes = 0;

protected:
  void WriteAttachmentContent(TPsAttachment& attachment) override { AttachmentBytes += attachment.EncodedSizeBound(); }
};

// The Date line of the counting pass and the one sent may differ in their day's digits
// and zone name; this holds any such difference.
constexpr int64_t DateLineMargin = 16;

}  // namespace

void WriteMessageFile(TPsMessage& message, TPsStream& target, const TPsStatusEvent& onStatus) {
  TDotRuleUndoStream undo(target);
  TPsMessageClient writer;
  writer.OnStatus = onStatus;
  writer.SetIOHandler(std::make_unique<TPsIOHandlerStream>(undo));
  writer.WriteMessage(message, false);
}

int64_t MessageFileSizeBound(TPsMessage& message) {
  TCountingStream counter;
  TDotRuleUndoStream undo(counter);
  TSizingWriter writer;
  writer.SetIOHandler(std::make_unique<TPsIOHandlerStream>(undo));
  writer.WriteMessage(message, false);
  return counter.Count + writer.AttachmentBytes + DateLineMargin;
}
