#include "PsMessageCoderMIME.h"

#include "PsBufferedSource.h"
#include "PsCoder3to4.h"
#include "PsStreams.h"

namespace {
constexpr int32_t LineBytes = 57;
}  // namespace

void TPsMessageEncoderMIME::WriteEncoded(TPsStream& source, TPsStream& destination) {
  source.SetPosition(0);
  const int64_t size = source.Size();
  TPsBufferedSource buffered(source);
  TPsEncoderMIME encoder;
  std::string line;
  line.reserve(4 * LineBytes / 3 + 2);
  for (int64_t offset = 0; offset < size; offset += LineBytes) {
    line.clear();
    encoder.EncodeStreamAppend(buffered, LineBytes, line);
    if (line.empty()) break;  // the source ended early (a file cut short while it was read)
    line += "\r\n";
    destination.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
  }
}

void TPsMessageEncoderInfoMIME::SetupMessageHeaders(TPsMessageLayout& message) const {
  if (message.RelatedPartTotal() > 0) {
    message.SetContentType(
        "multipart/related; type=\"multipart/alternative\"; boundary=\"=_NextPart_2relrfksadvnqpostw3nerasdf\"");
  } else if (message.AttachmentTotal() > 0) {
    message.SetContentType("multipart/mixed; boundary=\"=_NextPart_2rfkpostsadvnqw3nerasdf\"");
  } else if (message.TextPartTotal() > 0) {
    message.SetContentType("multipart/alternative; boundary=\"=_NextPart_2rfkpostsadvnqw3nerasdf\"");
  }
}
