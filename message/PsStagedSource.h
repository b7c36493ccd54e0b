// The staged copy of an attachment as the encoder reads it: exactly the bytes that were
// staged, from the handle they were written through. A copy that has changed size under
// the send, or ends before its last byte, fails the read, so no message goes out with a
// shortened or lengthened attachment.
#pragma once

#include "PsException.h"
#include "PsMessageTexts.h"
#include "PsStreams.h"

#include <cstdint>

// The staged file changed (or could not be read to its end) while the message was written.
class EPsAttachmentChanged : public EPsMessageException {
public:
  EPsAttachmentChanged() : EPsMessageException(MessageText(TPsMessageText::AttachmentChanged)) {}
};

class TPsStagedSource : public TPsStream {
public:
  // The file (not owned) must hold size bytes now and while it is read.
  TPsStagedSource(TPsStream& file, int64_t size) : File(file), Expected(size) {}

  // Throws EPsAttachmentChanged when the file's size is no longer the staged one (looked at
  // before the first byte and after the last) or it ends early; read errors pass on.
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TPsSeekOrigin origin) override;
  int64_t Size() override { return Expected; }

private:
  void CheckSize();

  TPsStream& File;
  int64_t Expected;
  int64_t Pos = 0;
};
