#include "PsCoderQuotedPrintable.h"

#include "PsStreams.h"
#include "PsText.h"

#include <algorithm>
#include <array>

namespace {

bool IsLineEnd(int c) { return c == '\r' || c == '\n'; }

// The output being built: finished lines and the current one.
class TQuotedPrintableWriter {
public:
  // Appends the output of byte c; next is the byte after it, or -1 when none is known.
  void Put(unsigned char c, int next) {
    const bool literal = (c >= 33 && c <= 126 && c != '=') ||
                         ((c == ' ' || c == '\t') && !IsLineEnd(next)) || IsLineEnd(c);
    if (literal) {
      Line += static_cast<char>(c);
    } else {
      AppendQuotedPrintableEscape(Line, c);
    }
    if (IsLineEnd(c)) LineStart = Line.size();
    if (Line.size() - LineStart > TPsEncoderQuotedPrintable::MaxLineLength) {
      Line += '=';
      FinishLine();
    }
  }

  std::string Finish() {
    if (!Line.empty()) FinishLine();
    if (Result.size() > 2) Result.resize(Result.size() - 2);
    return std::move(Result);
  }

private:
  std::string Result;
  std::string Line;
  size_t LineStart = 0;  // just after the last CR or LF of Line

  void FinishLine() {
    Result += Line;
    Result += "\r\n";
    Line.clear();
    LineStart = 0;
  }
};

}  // namespace

void AppendQuotedPrintableEscape(std::string& out, unsigned char c) {
  PsText::AppendHexEscape(out, '=', c);
}

std::string TPsEncoderQuotedPrintable::EncodeStream(TPsStream& source, int32_t count) {
  TQuotedPrintableWriter out;
  // One byte more than a block: the last byte of a block waits for the next block, so the
  // look-ahead of the blank and TAB rule also sees across block boundaries.
  std::array<unsigned char, BlockSize + 1> block;
  int64_t left = count;
  size_t carried = 0;
  bool more = left > 0;
  while (more) {
    const int64_t got = source.Read(block.data() + carried, std::min(BlockSize, left));
    left -= std::max<int64_t>(got, 0);
    const size_t n = carried + static_cast<size_t>(std::max<int64_t>(got, 0));
    more = got > 0 && left > 0;
    const size_t ready = more ? n - 1 : n;
    for (size_t i = 0; i < ready; ++i) out.Put(block[i], i + 1 < n ? block[i + 1] : -1);
    carried = n - ready;
    if (carried > 0) block[0] = block[n - 1];
  }
  return out.Finish();
}
