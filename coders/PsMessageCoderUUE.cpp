#include "PsMessageCoderUUE.h"

#include "PsBufferedSource.h"
#include "PsCoder3to4.h"
#include "PsStreams.h"

#include <algorithm>

namespace {

constexpr int32_t LineBytes = 45;

void WriteLine(TPsStream& destination, std::string& line) {
  line += "\r\n";
  destination.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
}

// The file name as it goes into the begin line: a CR or LF in it would end the line early
// and put the rest of the name on the wire as a line of its own, so they become blanks.
std::string BeginLineName(std::string name) {
  for (char& c : name) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return name;
}

}  // namespace

std::string TPsMessageEncoderUUEBase::BeginLine() const {
  return "begin " + std::to_string(PermissionCode) + " " + BeginLineName(Filename);
}

int64_t TPsMessageEncoderUUEBase::EncodedSizeBound(int64_t sourceSize) const {
  // A line: its length character, four characters per three bytes, CR LF.
  constexpr int64_t fullLine = 1 + LineBytes / 3 * 4 + 2;
  const int64_t lines = (std::max<int64_t>(sourceSize, 0) + LineBytes - 1) / LineBytes;
  const int64_t closing = 1 + 2 + 3 + 2;  // the zero-length line and "end"
  return static_cast<int64_t>(BeginLine().size()) + 2 + lines * fullLine + closing;
}

void TPsMessageEncoderUUEBase::WriteEncoded(TPsStream& source, TPsStream& destination) {
  source.SetPosition(0);
  std::string line = BeginLine();
  WriteLine(destination, line);
  const std::unique_ptr<TPsEncoderUUEBase> encoder = NewLineEncoder();
  TPsBufferedSource buffered(source);
  while (buffered.Position() < buffered.Size()) {
    line.clear();
    encoder->EncodeStreamAppend(buffered, LineBytes, line);
    if (line.size() <= 1) break;  // nothing could be read any more
    WriteLine(destination, line);
  }
  line.assign(1, encoder->FillChar);
  WriteLine(destination, line);
  line = "end";
  WriteLine(destination, line);
}

std::unique_ptr<TPsEncoderUUEBase> TPsMessageEncoderUUE::NewLineEncoder() const {
  return std::make_unique<TPsEncoderUUE>();
}

std::unique_ptr<TPsEncoderUUEBase> TPsMessageEncoderXXE::NewLineEncoder() const {
  return std::make_unique<TPsEncoderXXE>();
}
