#include "PsDataText.h"

#include "PsHeaderList.h"
#include "PsText.h"

#include <cstdint>

static void AppendStuffedPiece(std::string& out, const char* piece, size_t length) {
  if (length > 0 && piece[0] == '.') out += '.';
  out.append(piece, length);
  out += "\r\n";
}

void AppendDataLine(std::string& out, const std::string& line) {
  for (std::string_view piece : PsText::SplitAtLineBreaks(line)) AppendStuffedPiece(out, piece.data(), piece.size());
}

void AppendHeaderDataLines(std::string& out, const std::string& line) {
  for (const std::string& piece : SplitHeaderLine(line)) AppendStuffedPiece(out, piece.data(), piece.size());
}

// ---- TPsDataTextFilter --------------------------------------------------------------

namespace {

// Whether a pair of neighbouring bytes breaks the rules (1) or not (0): a CR not followed
// by LF, an LF not preceded by CR, or a "." at the start of a line.
inline uint8_t PairBreaksRules(char previous, char c) {
  return static_cast<uint8_t>(((previous == '\r') ^ (c == '\n')) | ((previous == '\n') & (c == '.')));
}

// Checks every pair (data[i - 1], data[i]) for i from 1 to count - 1. The pairs are taken
// in runs of a fixed length without an early exit inside a run, on byte-wide values, which
// the compiler turns into vector instructions.
bool AnyPairBreaksRules(const char* data, size_t count) {
  constexpr size_t Run = 64;
  size_t i = 1;
  for (; i + Run <= count; i += Run) {
    uint8_t broken = 0;
    for (size_t k = 0; k < Run; ++k) broken |= PairBreaksRules(data[i + k - 1], data[i + k]);
    if (broken != 0) return true;
  }
  uint8_t broken = 0;
  for (; i < count; ++i) broken |= PairBreaksRules(data[i - 1], data[i]);
  return broken != 0;
}

}  // namespace

bool TPsDataTextFilter::PassesUnchanged(const char* data, size_t count) const {
  if (count == 0) return true;
  if (PendingCR || (LineStart && data[0] == '.')) return false;
  // Every CR must start a CR LF whose next line does not begin with "."; every LF must
  // end such a CR LF. A CR at the end cannot be judged yet, an LF at the start has no CR.
  if (data[0] == '\n' || data[count - 1] == '\r') return false;
  return !AnyPairBreaksRules(data, count);
}

void TPsDataTextFilter::Skip(const char* data, size_t count) {
  if (count == 0) return;
  LineStart = data[count - 1] == '\n';
  AlreadyStuffed = false;
}

void TPsDataTextFilter::Filter(const char* data, size_t count, std::string& out) {
  for (size_t i = 0; i < count; ++i) {
    const char c = data[i];
    if (PendingCR) {
      EndLine(out);
      if (c == '\n') continue;
    }
    if (c == '\r') {
      PendingCR = true;
    } else if (c == '\n') {
      EndLine(out);
    } else {
      if (LineStart && c == '.' && !AlreadyStuffed) out += '.';
      LineStart = false;
      AlreadyStuffed = false;
      out += c;
    }
  }
}

void TPsDataTextFilter::Finish(std::string& out) {
  if (PendingCR) EndLine(out);
}

void TPsDataTextFilter::EndLine(std::string& out) {
  out += "\r\n";
  PendingCR = false;
  LineStart = true;
  AlreadyStuffed = false;
}

// ---- TPsDataTextStream --------------------------------------------------------------

int64_t TPsDataTextStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const char* data = static_cast<const char*>(buffer);
  const size_t size = static_cast<size_t>(count);
  if (Rules.PassesUnchanged(data, size)) {
    // The common case (Base64 lines): no copy.
    Target.WriteBuffer(data, count);
    Rules.Skip(data, size);
    return count;
  }
  Scratch.clear();
  Rules.Filter(data, size, Scratch);
  if (!Scratch.empty()) Target.WriteBuffer(Scratch.data(), static_cast<int64_t>(Scratch.size()));
  return count;
}

void TPsDataTextStream::Finish() {
  Scratch.clear();
  Rules.Finish(Scratch);
  if (!Scratch.empty()) Target.WriteBuffer(Scratch.data(), static_cast<int64_t>(Scratch.size()));
}
