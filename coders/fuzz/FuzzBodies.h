// The bodies of the coders' fuzz targets, shared by the libFuzzer programs and by the
// regression test that replays the stored corpus in the ordinary test build.
#pragma once

#include "PsCoder3to4.h"
#include "PsCoderHeader.h"
#include "PsCoderQuotedPrintable.h"
#include "PsEMailAddress.h"
#include "PsException.h"
#include "PsMessageCoderMIME.h"
#include "PsStreams.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace PsFuzz {

inline void Require(bool condition) {
  if (!condition) std::abort();
}

// Parses the input as one address and as a list, renders every result and parses the
// rendering again.
inline void AddressParser(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TPsEMailAddressItem item;
  try {
    item.SetText(text);
  } catch (const EPsEmailParseError&) {
  }
  TPsEMailAddressItem again;
  try {
    again.SetText(item.Text());
  } catch (const EPsEmailParseError&) {
  }
  TPsEMailAddressList list;
  try {
    list.AddressesFromText(text);
  } catch (const EPsEmailParseError&) {
  }
  for (int i = 0; i < list.Count(); ++i) (void)list[i].Text();
  (void)FormatAddressPart(item);
}

// Every encoded word of a Q or B result stays within 75 characters. Checked only for values
// without "?", so every "=?" of the result opens an encoded word.
inline void CheckEncodedWords(const std::string& value, const std::string& encoded) {
  if (value.find('?') != std::string::npos) return;
  for (size_t start = encoded.find("=?"); start != std::string::npos; start = encoded.find("=?", start + 1)) {
    const size_t q1 = encoded.find('?', start + 2);
    const size_t q2 = q1 == std::string::npos ? q1 : encoded.find('?', q1 + 1);
    Require(q2 != std::string::npos);
    const size_t end = encoded.find("?=", q2 + 1);
    Require(end != std::string::npos);
    Require(end + 2 - start <= 75);
    start = end;
  }
}

// Byte 0 chooses the letter and the transfer kind, byte 1 the number of specials that
// follow; the rest is the value. Encodes the value as header text, as a display name and
// as an address list, and runs the body encoders over it; the "MIME" attachment encoder's
// lines must be the one-piece Base64 text cut into lines of 76 characters.
inline void HeaderEncoder(const uint8_t* data, size_t size) {
  if (size < 2) return;
  static constexpr char Letters[] = {'Q', 'q', 'B', '8'};
  const char letter = Letters[data[0] & 3];
  const TTransfer kind = static_cast<TTransfer>((data[0] >> 2) % 3);
  const size_t specialsLength = std::min<size_t>(data[1] & 15, size - 2);
  const std::string specials(reinterpret_cast<const char*>(data + 2), specialsLength);
  const std::string value(reinterpret_cast<const char*>(data + 2 + specialsLength), size - 2 - specialsLength);
  const std::string charset = "iso-8859-9";

  const std::string encoded = EncodeHeaderText(value, specials, letter, kind, charset);
  if (letter != '8' && kind != iso2022jp) {
    CheckEncodedWords(value, encoded);
    CheckEncodedWords(value, EncodeHeaderText(value, specials, letter, kind, charset, 20));
    CheckEncodedWords(value, EncodeWholeHeaderText(value, specials, letter, kind, charset));
  }
  const std::string parameter = ExtendedParameterValue(value, charset);
  Require(parameter.find_first_of(" \t\r\n\"\\;()") == std::string::npos);

  TPsEMailAddressItem named{"a@b.c", value};
  (void)AddressToHeaderText(named, letter, kind, charset);
  TPsEMailAddressList list;
  try {
    list.AddressesFromText(value);
  } catch (const EPsEmailParseError&) {
  }
  (void)AddressesToText(list, letter, kind, charset);

  (void)TPsEncoder::EncodeTextOnce<TPsEncoderQuotedPrintable>(value);
  const std::string base64 = TPsEncoder::EncodeTextOnce<TPsEncoderMIME>(value);
  Require(base64.size() == 4 * ((value.size() + 2) / 3));
  TPsReadMemoryStream source(value);
  TPsMemoryStream lines;
  TPsMessageEncoderMIME().WriteEncoded(source, lines);
  std::string expected;
  for (size_t at = 0; at < base64.size(); at += 76) expected += base64.substr(at, 76) + "\r\n";
  Require(lines.AsString() == expected);
}

}  // namespace PsFuzz
