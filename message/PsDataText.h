// The forms every line takes between DATA and the end mark (RFC 5321 section 4.5.2):
// a line that begins with "." gets one more "." in front, and a CR or LF inside a line
// goes out as a line break (CR LF), so nothing a message holds can end the DATA text
// early or put a line of its own choosing into the header block.
#pragma once

#include "PsStreams.h"

#include <cstddef>
#include <string>

// Appends line and its CR LF with the dot rule; a CR LF, CR or LF inside line becomes a
// line break, and each resulting line gets the dot rule.
void AppendDataLine(std::string& out, const std::string& line);

// Appends one header line: split at its line breaks with SplitHeaderLine (no empty line,
// each later piece a continuation line), each piece with the dot rule and CR LF.
void AppendHeaderDataLines(std::string& out, const std::string& line);

// Byte-stream form of the same rules for text that carries its own line ends (encoder
// output). Keeps its state across calls, so lines may be split over several calls.
class TPsDataTextFilter {
public:
  // True when data can go out unchanged in the current state.
  bool PassesUnchanged(const char* data, size_t count) const;
  // Updates the state for data that PassesUnchanged accepted.
  void Skip(const char* data, size_t count);
  // Appends the filtered form of data; a CR at its end is held back until the next byte
  // (or Finish) tells whether it starts a CR LF.
  void Filter(const char* data, size_t count, std::string& out);
  // Appends a held-back CR as a line break.
  void Finish(std::string& out);
  // The text that follows already carries the extra "." of its first line.
  void FirstLineAlreadyStuffed() { AlreadyStuffed = true; }
  bool AtLineStart() const { return LineStart && !PendingCR; }

private:
  // Writes a line break; the next byte starts a line.
  void EndLine(std::string& out);

  bool LineStart = true;
  bool PendingCR = false;
  bool AlreadyStuffed = false;
};

// A write-only stream that applies the DATA text rules to what is written to it and
// passes the result on to Target, one write per write (nothing is collected). Call
// Finish after the last write.
class TPsDataTextStream : public TPsStream {
public:
  explicit TPsDataTextStream(TPsStream& target) : Target(target) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t, TPsSeekOrigin) override { return -1; }
  void Finish();

private:
  TPsStream& Target;
  TPsDataTextFilter Rules;
  std::string Scratch;
};
