#include "PsMessageCoderMIME.h"

#include "PsBase64Lines.h"
#include "PsCoder3to4.h"
#include "PsStreams.h"

#include <algorithm>
#include <vector>

namespace {

// 4596 lines of 57 bytes make 261972 bytes; a whole number of lines keeps Base64 padding out of
// every full block.
constexpr size_t BlockBytes = TPsMessageEncoderMIME::BlockLines * TPsBase64Lines::LineBytes;

}  // namespace

int64_t TPsMessageEncoderMIME::EncodedSizeBound(int64_t sourceSize) const {
  if (sourceSize <= 0) return 0;
  constexpr auto lineBytes = static_cast<int64_t>(TPsBase64Lines::LineBytes);
  const int64_t lines = (sourceSize + lineBytes - 1) / lineBytes;
  return (sourceSize + 2) / 3 * 4 + lines * 2;
}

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
    int64_t read = 0;
    try {
      ReadUpTo(source, in.data(), static_cast<int64_t>(wanted), read);
    } catch (...) {
      // A read error ends the encoding after the whole lines read before it.
      const auto whole = static_cast<size_t>(read);
      // After 130 bytes read, 114 are written as two lines; the other 16 would form a short line
      // that looks like a proper end.
      write(whole - whole % TPsBase64Lines::LineBytes);
      throw;
    }
    const auto got = static_cast<size_t>(read);
    write(got);
    if (got < wanted) break;  // the source ended early (a file cut short while it was read)
    offset += static_cast<int64_t>(got);
  }
}

void TPsMessageEncoderInfoMIME::SetupMessageHeaders(TPsMessageLayout& message) const {
  const TPsMimeBoundaries& boundaries = message.Boundaries();
  if (message.RelatedPartTotal() > 0) {
    message.SetContentType("multipart/related; type=\"multipart/alternative\"; boundary=\"" + boundaries.Related() +
                           "\"");
  } else if (message.AttachmentTotal() > 0) {
    message.SetContentType("multipart/mixed; boundary=\"" + boundaries.Mixed() + "\"");
  } else if (message.TextPartTotal() > 0) {
    // Mixed() is the outer boundary here too; Alternative() only separates text parts nested
    // inside another multipart.
    message.SetContentType("multipart/alternative; boundary=\"" + boundaries.Mixed() + "\"");
  }
}
