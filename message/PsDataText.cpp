#include "PsDataText.h"

#include "PsHeaderList.h"

#include <cstring>

static void AppendStuffedPiece(std::string& out, const char* piece, size_t length) {
  if (length > 0 && piece[0] == '.') out += '.';
  out.append(piece, length);
  out += "\r\n";
}

void AppendDataLine(std::string& out, const std::string& line) {
  const char* text = line.data();
  const size_t size = line.size();
  size_t start = 0;
  for (;;) {
    size_t end = start;
    while (end < size && text[end] != '\r' && text[end] != '\n') ++end;
    AppendStuffedPiece(out, text + start, end - start);
    if (end == size) return;
    start = end + ((text[end] == '\r' && end + 1 < size && text[end + 1] == '\n') ? 2 : 1);
  }
}

void AppendHeaderDataLines(std::string& out, const std::string& line) {
  for (const std::string& piece : SplitHeaderLine(line)) AppendStuffedPiece(out, piece.data(), piece.size());
}

// ---- TPsDataTextFilter --------------------------------------------------------------

bool TPsDataTextFilter::PassesUnchanged(const char* data, size_t count) const {
  if (count == 0) return true;
  if (PendingCR || (LineStart && data[0] == '.')) return false;
  // Every CR must start a CR LF whose next line does not begin with "."; every LF must
  // end such a CR LF. memchr keeps the common case (Base64 lines) cheap.
  const char* end = data + count;
  for (const char* cr = data; (cr = static_cast<const char*>(std::memchr(cr, '\r', static_cast<size_t>(end - cr)))) != nullptr; ++cr) {
    if (cr + 1 >= end || cr[1] != '\n') return false;
    if (cr + 2 < end && cr[2] == '.') return false;
  }
  for (const char* lf = data; (lf = static_cast<const char*>(std::memchr(lf, '\n', static_cast<size_t>(end - lf)))) != nullptr; ++lf) {
    if (lf == data || lf[-1] != '\r') return false;
  }
  return true;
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
      PendingCR = false;
      out += "\r\n";
      LineStart = true;
      AlreadyStuffed = false;
      if (c == '\n') continue;
    }
    if (c == '\r') {
      PendingCR = true;
    } else if (c == '\n') {
      out += "\r\n";
      LineStart = true;
      AlreadyStuffed = false;
    } else {
      if (LineStart && c == '.' && !AlreadyStuffed) out += '.';
      LineStart = false;
      AlreadyStuffed = false;
      out += c;
    }
  }
}

void TPsDataTextFilter::Finish(std::string& out) {
  if (!PendingCR) return;
  PendingCR = false;
  out += "\r\n";
  LineStart = true;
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
