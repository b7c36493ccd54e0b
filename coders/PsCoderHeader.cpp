#include "PsCoderHeader.h"

#include "PsCoder3to4.h"
#include "PsCoderQuotedPrintable.h"
#include "PsEMailAddress.h"
#include "PsText.h"
#include "PsUtf8.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

constexpr size_t EncodedWordLimit = 75;
constexpr std::string_view EndMark = "?=";
// Ends one encoded word and folds the line; the TAB marks the next line as a continuation of the
// same header.
constexpr std::string_view WordBreak = "?=\r\n\t";

using TByteSet = std::array<bool, 256>;

bool IsWhiteSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

// Turns a value into plain text and encoded words; one instance per call.
class THeaderEncoder {
public:
  THeaderEncoder(const std::string& specials, char letter, const std::string& charset, size_t longWord = 0,
                 size_t firstLineRoom = 0)
      : BeginMark("=?" + charset + "?" + letter + "?"),
        QForm(letter == 'Q' || letter == 'q'),
        WholeCharacters(PsText::SameTextAscii(charset, "utf-8")),
        LongWord(longWord),
        Phrase(!specials.empty()),
        FirstLineRoom(firstLineRoom) {
    for (int c = 0; c < 256; ++c) NeedsEncoding[c] = c < 32 || c >= 127;
    for (char c : specials) NeedsEncoding[Byte(c)] = true;
    EscapedInQ = NeedsEncoding;
    // "," too: header folding cuts lines after commas, which would split an encoded word.
    for (char c : std::string_view("=?_,")) EscapedInQ[Byte(c)] = true;
  }

  // Each pass takes the white space s[q, w) and the word s[w, p). White space between two encoded
  // words stays inside the run, because readers drop white space between adjacent encoded words;
  // white space around a run is copied as it is. With "é" standing for an 8-bit byte, "a é é b"
  // keeps "a " and " b" plain and encodes "é é" as one run.
  std::string Encode(const std::string& s) {
    const size_t length = s.size();
    size_t p = 0;
    while (p < length) {
      const size_t q = p;
      while (p < length && IsWhiteSpace(s[p])) ++p;
      const size_t w = p;
      bool needsEncoding = false;
      for (; p < length && !IsWhiteSpace(s[p]); ++p) needsEncoding = needsEncoding || NeedsEncoding[Byte(s[p])];
      if (LongWord != 0 && p - w > LongWord) needsEncoding = true;
      if (needsEncoding) {
        if (!RunOpen) {
          Result.append(s, q, w - q);
          RunOpen = true;
          RunStart = w;
        }
      } else {
        // The run ends at q, before the white space, so that the white space goes out plain with
        // the next word.
        if (RunOpen) EmitEncodedWords(s, q);
        Result.append(s, q, p - q);
      }
    }
    if (RunOpen) EmitEncodedWords(s, length);
    // Moves the text out, so the object cannot be used for a second value.
    return std::move(Result);
  }

  std::string EncodeWhole(const std::string& s) {
    // Without this an empty value would give an encoded word with no text.
    if (s.empty()) return {};
    RunStart = 0;
    EmitEncodedWords(s, s.size());
    return std::move(Result);
  }

private:
  const std::string BeginMark;
  const bool QForm;
  // UTF-8: a character's bytes always stand in one encoded word (RFC 2047 section 5).
  const bool WholeCharacters;
  const TPsEncoderMIME Base64;
  const size_t LongWord;
  const bool Phrase;           // a display name: specials given
  const size_t FirstLineRoom;  // columns for the value beside the header's name; 0: no bound
  static constexpr size_t MinFirstWordRoom = 12;
  TByteSet NeedsEncoding{};
  TByteSet EscapedInQ{};
  std::string Result;
  bool RunOpen = false;
  size_t RunStart = 0;
  size_t WordLength = 0;   // of the current encoded word, end mark included
  bool WordEmpty = true;   // the current encoded word holds no piece yet

  // Writes s[RunStart, end) as encoded words and closes the run.
  void EmitEncodedWords(const std::string& s, size_t end) {
    RunOpen = false;
    const std::string_view run(s.data() + RunStart, end - RunStart);
    if (WholeCharacters) {
      EmitUtf8Words(run);
      return;
    }
    StartWord();
    if (QForm) {
      std::string piece;
      for (char c : run) {
        piece.clear();
        AppendQChar(piece, c);
        AppendPiece(piece);
      }
    } else {
      for (size_t i = 0; i < run.size(); i += 3) AppendPiece(Base64Group(run.substr(i, 3)));
    }
    Result += EndMark;
  }

  void AppendQChar(std::string& piece, char c) const {
    if (c == ' ') {
      piece += '_';
    } else if (EscapedInQ[Byte(c)]) {
      AppendQuotedPrintableEscape(piece, Byte(c));
    } else {
      piece += c;
    }
  }

  // UTF-8 text as encoded words (RFC 2047 section 5): a character's bytes always stand in
  // one word. In a phrase the shorter of the two forms is taken, and a word ends after a
  // blank of the text where one does: readers drop the white space between adjacent
  // encoded words (section 6.2), so a cut inside a text word is read whole by them, but
  // some join such words with a space. The first word of the value leaves the header's
  // name on its line when FirstLineRoom allows it.
  void EmitUtf8Words(std::string_view run) {
    const bool base64 = !QForm || (Phrase && Base64Length(run.size()) < QLength(run));
    const std::string begin = base64 && QForm ? BeginMark.substr(0, BeginMark.size() - 2) + "B?" : BeginMark;
    auto encodedLength = [&](std::string_view bytes) { return base64 ? Base64Length(bytes.size()) : QLength(bytes); };
    size_t limit = EncodedWordLimit;
    const size_t overhead = begin.size() + EndMark.size();
    if (FirstLineRoom > Result.size() + overhead + MinFirstWordRoom) limit = std::min(limit, FirstLineRoom - Result.size());
    bool first = true;
    auto emit = [&](size_t from, size_t to) {
      if (!first) Result += "\r\n\t";
      const std::string_view bytes = run.substr(from, to - from);
      Result += begin + (base64 ? Base64Of(bytes) : QOf(bytes)) + std::string(EndMark);
      first = false;
      limit = EncodedWordLimit;
    };
    auto fits = [&](size_t from, size_t to) { return overhead + encodedLength(run.substr(from, to - from)) <= limit; };
    size_t start = 0;  // of the current word in run
    size_t i = 0;
    while (i < run.size()) {
      const size_t next = Phrase ? TextWordEnd(run, i) : i + PsUtf8::CharLength(run, i);
      if (fits(start, next)) {
        i = next;
      } else if (start < i) {  // the piece opens the next word
        emit(start, i);
        start = i;
      } else {  // a piece longer than a whole word: cut between its characters
        size_t end = i + PsUtf8::CharLength(run, i);
        while (end < next && fits(start, end + PsUtf8::CharLength(run, end))) end += PsUtf8::CharLength(run, end);
        emit(start, end);
        start = i = end;
      }
    }
    if (start < run.size() || first) emit(start, run.size());
  }

  // The end of the text word at i with the blanks after it.
  static size_t TextWordEnd(std::string_view run, size_t i) {
    while (i < run.size() && run[i] != ' ') i += PsUtf8::CharLength(run, i);
    while (i < run.size() && run[i] == ' ') ++i;
    return i;
  }

  static size_t Base64Length(size_t bytes) { return (bytes + 2) / 3 * 4; }

  size_t QLength(std::string_view bytes) const {
    size_t length = 0;
    for (char c : bytes) length += c != ' ' && EscapedInQ[Byte(c)] ? 3 : 1;
    return length;
  }

  std::string QOf(std::string_view bytes) const {
    std::string out;
    for (char c : bytes) AppendQChar(out, c);
    return out;
  }

  std::string Base64Of(std::string_view bytes) const {
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) out += Base64Group(bytes.substr(i, 3));
    return out;
  }

  void StartWord() {
    Result += BeginMark;
    // The end mark is counted from the start, so the limit test in AppendPiece need not add it.
    WordLength = BeginMark.size() + EndMark.size();
    WordEmpty = true;
  }

  // Appends one piece, first closing the encoded word when the piece would make it longer
  // than the limit (a word always takes at least one piece, whatever the charset's length).
  void AppendPiece(std::string_view piece) {
    if (!WordEmpty && WordLength + piece.size() > EncodedWordLimit) {
      Result += WordBreak;
      StartWord();
    }
    Result += piece;
    WordLength += piece.size();
    WordEmpty = false;
  }

  // The four Base64 characters of one to three bytes, "=" completing a short group.
  std::string Base64Group(std::string_view group) const {
    const char* table = Base64.CodingTable().data();
    const auto* in = reinterpret_cast<const unsigned char*>(group.data());
    std::string out(4, '\0');
    if (group.size() == 3) {
      TPsEncoder3to4::EncodeGroupAt(table, in[0], in[1], in[2], out.data());
    } else {
      TPsEncoder3to4::EncodeLastGroupAt(table, Base64.FillChar, in, group.size(), out.data());
    }
    return out;
  }
};

}  // namespace

std::string EncodeHeaderText(const std::string& value, const std::string& specials, char letter, TTransfer kind,
                             const std::string& charset, size_t longWord, size_t firstLineRoom) {
  const std::string s = kind == iso2022jp ? ShiftJisToIso2022Jp(value) : value;
  if (letter == '8') return s;
  return THeaderEncoder(specials, letter, CharsetLabelFor(s, charset), longWord, firstLineRoom).Encode(s);
}

std::string EncodeWholeHeaderText(const std::string& value, const std::string& specials, char letter, TTransfer kind,
                                  const std::string& charset) {
  const std::string s = kind == iso2022jp ? ShiftJisToIso2022Jp(value) : value;
  if (letter == '8') return s;
  return THeaderEncoder(specials, letter, CharsetLabelFor(s, charset)).EncodeWhole(s);
}

std::string CharsetLabelFor(std::string_view text, const std::string& charset) {
  if (!PsText::SameTextAscii(charset, "iso-8859-9")) return charset;
  for (char c : text) {
    if (Byte(c) >= 0x80 && Byte(c) <= 0x9F) return "windows-1254";
  }
  return charset;
}

namespace {

// Appends value with every byte other than the attribute characters of RFC 2231 written
// as %XX.
void AppendParameterEscaped(std::string& out, std::string_view value) {
  static constexpr std::string_view Unescaped = "!#$&+-.^_{|}~";
  for (char c : value) {
    const unsigned char b = Byte(c);
    const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                       Unescaped.find(c) != std::string_view::npos;
    if (plain) {
      out += c;
    } else {
      PsText::AppendHexEscape(out, '%', b);
    }
  }
}

constexpr size_t ParameterLineLimit = 78;

}  // namespace

std::string ExtendedParameterValue(std::string_view value, const std::string& charset) {
  std::string result = CharsetLabelFor(value, charset) + "''";
  AppendParameterEscaped(result, value);
  return result;
}

std::string Utf8ParameterSections(const std::string& attribute, std::string_view value, std::string_view indent) {
  const std::string whole = attribute + "*=" + ExtendedParameterValue(value, "utf-8");
  if (indent.size() + whole.size() + 1 <= ParameterLineLimit) return whole;
  std::string result;
  std::string section;
  int number = 0;
  auto head = [&] { return attribute + "*" + std::to_string(number) + "*=" + (number == 0 ? "utf-8''" : ""); };
  auto close = [&] {
    if (number > 0) result += std::string(";\r\n") + std::string(indent);
    result += head() + section;
    section.clear();
    ++number;
  };
  for (size_t i = 0; i < value.size();) {
    const size_t length = PsUtf8::CharLength(value, i);
    std::string escaped;
    AppendParameterEscaped(escaped, value.substr(i, length));
    const bool full = indent.size() + head().size() + section.size() + escaped.size() + 1 > ParameterLineLimit;
    if (full && !section.empty()) close();
    section += escaped;
    i += length;
  }
  close();
  return result;
}

std::string AddressToHeaderText(const TPsEMailAddressItem& item, char letter, TTransfer kind, const std::string& charset) {
  if (item.Name.empty()) return item.Address;
  bool needsEncoding = false;
  for (char c : item.Name) needsEncoding = needsEncoding || Byte(c) < 32 || Byte(c) >= 127;
  std::string namePart;
  if (needsEncoding) {
    // The result is not quoted, so a word holding a special must be encoded too: in "Doe, Jörg"
    // the comma puts "Doe," into the run.
    namePart = EncodeHeaderText(item.Name, AddressSpecials, letter, kind, charset);
  } else {
    namePart = "\"" + PsText::EscapeQuoted(item.Name) + "\"";
  }
  return namePart + " <" + item.Address + ">";
}

std::string AddressesToText(const TPsEMailAddressList& list, char letter, TTransfer kind, const std::string& charset) {
  std::string result;
  for (int i = 0; i < list.Count(); ++i) {
    if (i > 0) result += ", ";
    result += AddressToHeaderText(list[i], letter, kind, charset);
  }
  return result;
}

void DefaultIsoSettingsFor(TPsLocaleId locale, TTransfer& kind, char& letter, std::string& charset) {
  // These two fit Chinese and Korean; the other cases change only what differs.
  kind = bit8;
  letter = 'B';
  switch (PrimaryLanguage(locale)) {
    case LangChinese:
      charset = SubLanguage(locale) == 2 ? "GB2312" : "Big5";
      break;
    case LangJapanese:
      charset = "ISO-2022-JP";
      kind = iso2022jp;
      break;
    case LangKorean:
      charset = "EUC-KR";
      break;
    default:
      charset = "ISO-8859-1";
      letter = 'Q';
      break;
  }
}

void DefaultIsoSettings(TTransfer& kind, char& letter, std::string& charset) {
  DefaultIsoSettingsFor(ThreadLocale(), kind, letter, charset);
}
