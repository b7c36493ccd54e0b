/*
 * Reads bytes from a stream and appends their four-character groups to a string. ReadGroups checks
 * the count and fills ReadBlock, then AppendEncodedBlock encodes what is there; the uuencode form
 * writes its length character between the two, once the number of bytes read is known. ReadBlock
 * is shared by these steps and overwritten by the next call, so one encoder serves one call at a
 * time.
 */
#include "PsCoder3to4.h"

#include "PsCoderTexts.h"
#include "PsException.h"
#include "PsStreams.h"

namespace {

// One table of each kind for the whole program, ready whenever the first encoder is made.
const std::string& Base64Table() {
  static const std::string table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  return table;
}
const std::string& UUETable() {
  static const std::string table = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
  return table;
}
const std::string& XXETable() {
  static const std::string table = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  return table;
}

// AllBytes needs its own exemption, since 2147483647 leaves 1 when divided by 3.
void CheckCount(int32_t count) {
  if (count != TPsEncoder::AllBytes && count % 3 != 0) throw EPsException(CoderText(TPsCoderText::UnevenSize));
}

}  // namespace

TPsEncoder3to4::TPsEncoder3to4(const std::string& codingTable, char fillChar) : FillChar(fillChar), Table(&codingTable) {}

std::string TPsEncoder3to4::EncodeGroup(uint8_t b1, uint8_t b2, uint8_t b3) const {
  std::string group(4, '\0');
  EncodeGroupAt(Table->data(), b1, b2, b3, group.data());
  return group;
}

std::string TPsEncoder3to4::EncodeStream(TPsStream& source, int32_t count) {
  std::string result;
  EncodeStreamAppend(source, count, result);
  return result;
}

void TPsEncoder3to4::EncodeStreamAppend(TPsStream& source, int32_t count, std::string& result) {
  ReadGroups(source, count);
  AppendEncodedBlock(result);
}

void TPsEncoder3to4::ReadGroups(TPsStream& source, int32_t count) {
  CheckCount(count);
  ReadBlockOf(source, count, ReadBlock);
}

void TPsEncoder3to4::AppendEncodedBlock(std::string& result) const {
  const size_t n = ReadBlock.size();
  if (n == 0) return;
  const size_t start = result.size();
  // Rounds up to whole groups: 4 bytes give 4 * (6 / 3) = 8 characters. The write pointer is taken
  // after this, because resizing may move the text.
  result.resize(start + 4 * ((n + 2) / 3));
  char* out = result.data() + start;
  const char* t = Table->data();
  const unsigned char* in = ReadBlock.data();
  size_t i = 0;
  for (; i + 3 <= n; i += 3, out += 4) EncodeGroupAt(t, in[i], in[i + 1], in[i + 2], out);
  if (i < n) EncodeLastGroupAt(t, FillChar, in + i, n - i, out);
}

void TPsEncoderUUEBase::EncodeStreamAppend(TPsStream& source, int32_t count, std::string& result) {
  CheckCount(count);
  // Checked before reading: ReadBlock.size() indexes a 64-character table below, so it must not
  // pass 63.
  if (count > MaxLineBytes) {
    const int64_t size = source.Size();
    const int64_t position = source.Position();
    if (size < 0 || position < 0 || size - position > MaxLineBytes) throw EPsException(CoderText(TPsCoderText::TooManyBytesForOneLine));
  }
  ReadGroups(source, count);
  // 45 bytes give "M" in the uuencode table; an exhausted stream gives the character for 0 alone.
  result += CodingTable()[ReadBlock.size()];
  AppendEncodedBlock(result);
}

TPsEncoderMIME::TPsEncoderMIME() : TPsEncoder3to4(Base64Table(), '=') {}

TPsEncoderUUE::TPsEncoderUUE() : TPsEncoderUUEBase(UUETable(), UUETable()[0]) {}

TPsEncoderXXE::TPsEncoderXXE() : TPsEncoderUUEBase(XXETable(), XXETable()[0]) {}
