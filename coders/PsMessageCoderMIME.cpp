#include "PsMessageCoderMIME.h"

#include "PsBase64Lines.h"
#include "PsCoder3to4.h"
#include "PsStreams.h"

#include <algorithm>
#include <vector>

namespace {

constexpr size_t BlockBytes = TPsMessageEncoderMIME::BlockLines * TPsBase64Lines::LineBytes;

// Reads up to count bytes into buffer, fewer only at the end of the source; filled counts
// the bytes read, also when a read fails.
void ReadUpTo(TPsStream& source, unsigned char* buffer, size_t count, size_t& filled) {
  filled = 0;
  while (filled < count) {
    const int64_t n = source.Read(buffer + filled, static_cast<int64_t>(count - filled));
    if (n <= 0) break;
    filled += static_cast<size_t>(n);
  }
}

}  // namespace

void TPsMessageEncoderMIME::WriteEncoded(TPsStream& source, TPsStream& destination) {
  source.SetPosition(0);
  const int64_t size = source.Size();
  const TPsEncoderMIME alphabet;
  const TPsBase64Lines lines(alphabet.CodingTable(), alphabet.FillChar);
  std::vector<unsigned char> in(BlockBytes);
  std::vector<char> out(TPsBase64Lines::EncodedSize(BlockBytes));
  const auto write = [&](size_t count) {
    if (count == 0) return;
    const size_t n = lines.EncodeLines(in.data(), count, out.data());
    destination.WriteBuffer(out.data(), static_cast<int64_t>(n));
  };
  for (int64_t offset = 0; offset < size;) {
    const size_t wanted = static_cast<size_t>(std::min<int64_t>(size - offset, static_cast<int64_t>(BlockBytes)));
    size_t got = 0;
    try {
      ReadUpTo(source, in.data(), wanted, got);
    } catch (...) {
      // A read error ends the encoding after the whole lines read before it.
      write(got - got % TPsBase64Lines::LineBytes);
      throw;
    }
    write(got);
    if (got < wanted) break;  // the source ended early (a file cut short while it was read)
    offset += static_cast<int64_t>(got);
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
