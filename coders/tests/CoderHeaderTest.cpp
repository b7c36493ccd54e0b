/*
 * Checks how header text, parameters and addresses are turned into ASCII-only forms, and how the
 * locale selects the charset, letter and transfer kind for them. Short inputs are compared with
 * exact strings; long random ones are decoded again by an independent decoder, which also rejects
 * words that break the form. The address tests build on the same word encoding and add quoting and
 * the angle brackets. The locale tests change process-wide environment variables, so they save the
 * old values first and restore them at the end.
 */
#include "PsCoderHeader.h"

#include "PsEMailAddress.h"

#include <gtest/gtest.h>

#include "PsTestSystem.h"

#include <random>
#include <string>
#include <vector>

namespace {

// Its ten characters enter the length arithmetic below: with "=?", "?Q?" and "?=" the marks of a
// word take 17 characters.
const std::string Charset = "iso-8859-9";

// Shortcut for the commonest setting. Specials are further characters that force a word to be
// encoded, as the address tests need; by default there are none.
std::string Q(const std::string& value, const std::string& specials = "") {
  return EncodeHeaderText(value, specials, 'Q', bit8, Charset);
}

struct THeaderCase {
  std::string Value;
  char Letter;
  std::string Expected;
};

class HeaderEncode : public testing::TestWithParam<THeaderCase> {};

TEST_P(HeaderEncode, EncodesRunsOfWords) {
  EXPECT_EQ(EncodeHeaderText(GetParam().Value, "", GetParam().Letter, bit8, Charset), GetParam().Expected);
}

// A word is encoded only if it holds a byte that needs it, and neighbouring encoded words join
// into one run whose blanks become "_". In the seventh case the double blank inside the run turns
// into "__", while the plain "b" ends the run and the blanks around it stay. Characters such as
// "=" and "?" are escaped only inside a run. Letter 'X' shows that Base64 is used for a letter
// other than Q and is written as given, and '8' leaves the bytes as they are.
INSTANTIATE_TEST_SUITE_P(Values, HeaderEncode, testing::Values(
    THeaderCase{"", 'Q', ""},
    THeaderCase{"  plain ASCII,  text = ok?_ ", 'Q', "  plain ASCII,  text = ok?_ "},
    THeaderCase{"Merhaba d\xFCnya", 'Q', "Merhaba =?iso-8859-9?Q?d=FCnya?="},
    THeaderCase{"G\xFCl D\xFCnya", 'Q', "=?iso-8859-9?Q?G=FCl_D=FCnya?="},
    THeaderCase{"G\xFCl D\xFCnya", 'q', "=?iso-8859-9?q?G=FCl_D=FCnya?="},
    THeaderCase{"  \xFC x", 'Q', "  =?iso-8859-9?Q?=FC?= x"},
    THeaderCase{"a \xFC  \xFC  b \xFC", 'Q', "a =?iso-8859-9?Q?=FC__=FC?=  b =?iso-8859-9?Q?=FC?="},
    THeaderCase{"\xFC=?_,", 'Q', "=?iso-8859-9?Q?=FC=3D=3F=5F=2C?="},
    THeaderCase{"a=?_b \xFC", 'Q', "a=?_b =?iso-8859-9?Q?=FC?="},
    THeaderCase{"\xFC\t\r\n\xFC", 'Q', "=?iso-8859-9?Q?=FC=09=0D=0A=FC?="},
    THeaderCase{"\x7F\x01", 'Q', "=?iso-8859-9?Q?=7F=01?="},
    THeaderCase{"d\xFCnya", 'B', "=?iso-8859-9?B?ZPxueWE=?="},
    THeaderCase{"d\xFCnya", 'X', "=?iso-8859-9?X?ZPxueWE=?="},
    THeaderCase{"Merhaba d\xFCnya \x01", '8', "Merhaba d\xFCnya \x01"}));

// The Q form writes "," as =2C, so a fold after a comma cannot split an encoded word.
TEST(HeaderEncode, CommaInsideAQRunIsEscaped) {
  // The comma stands in the middle of a word that is encoded anyway; no specials are passed, so
  // its escape comes from the Q form itself.
  const std::string subject = std::string(30, 'a') + " \xE7\xF0\xFC\xFE\xF6,\xE7\xF0\xFC\xFE\xF6\xE7\xF0\xFC\xFE\xF6";
  const std::string encoded = Q(subject);
  EXPECT_EQ(encoded, std::string(30, 'a') + " =?iso-8859-9?Q?=E7=F0=FC=FE=F6=2C=E7=F0=FC=FE=F6=E7=F0=FC=FE=F6?=");
}

// An independent RFC 2047 decoder for the output of EncodeHeaderText: encoded words are
// decoded, the CR LF TAB between two of them dropped, everything else copied.
std::string DecodeHeader(const std::string& text, std::vector<std::string>* words = nullptr) {
  const std::string b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, 2, "=?") == 0) {
      const size_t q1 = text.find('?', i + 2);
      const size_t q2 = text.find('?', q1 + 1);
      // Starts behind the third mark because a Q payload often begins with an escape: in
      // "?Q?=FC?=" a search from the mark itself would take its "?" and the "=" of "=FC" for the
      // end.
      const size_t end = text.find("?=", q2 + 1);
      // Testing after all three searches is fine: if one finds nothing, npos + 1 wraps to 0 and
      // the next search just begins at the front. The distance of 2 demands exactly one letter
      // between the marks.
      if (q1 == std::string::npos || q2 != q1 + 2 || end == std::string::npos) throw std::runtime_error("bad word");
      const char letter = text[q1 + 1];
      const std::string payload = text.substr(q2 + 1, end - q2 - 1);
      if (words) words->push_back(text.substr(i, end + 2 - i));
      if (letter == 'Q' || letter == 'q') {
        for (size_t k = 0; k < payload.size(); ++k) {
          if (payload[k] == '_') {
            out += ' ';
          } else if (payload[k] == '=') {
            // An escape must lie whole within its word. A payload ending in "=F" has nothing at k
            // + 2 and is rejected, which catches a split in the middle of an escape.
            if (k + 2 >= payload.size()) throw std::runtime_error("cut escape");
            out += static_cast<char>(std::stoi(payload.substr(k + 1, 2), nullptr, 16));
            k += 2;
          } else {
            // These characters must arrive as escapes or "_", since a header may be folded at them
            // and the fold would then cut the word.
            if (payload[k] == ' ' || payload[k] == ',' || payload[k] == '\t') throw std::runtime_error("fold char");
            out += payload[k];
          }
        }
      } else {
        // Each word has to decode by itself, so its payload must consist of whole groups of four,
        // and bits and count start afresh for it.
        if (payload.size() % 4 != 0) throw std::runtime_error("cut group");
        unsigned bits = 0;
        int count = 0;
        for (char c : payload) {
          if (c == '=') break;
          bits = (bits << 6) | static_cast<unsigned>(b64.find(c));
          count += 6;
          if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
          }
        }
      }
      i = end + 2;
      // The separator is dropped only when another encoded word follows. Five characters are
      // compared but three skipped, so that i stands on the next "=?".
      if (text.compare(i, 5, "\r\n\t=?") == 0) i += 3;
      continue;
    }
    out += text[i++];
  }
  return out;
}

TEST(HeaderEncode, LongRunsSplitIntoWordsWithinTheLimitAndDecodeBack) {
  std::mt19937 random(11);
  // Mixes plain letters, characters with a meaning in the Q form, high bytes and control
  // characters. "?" is left out, so plain text can never contain a "=?" that the decoder would
  // take for a word.
  const std::string alphabet = "abcXYZ=_,.\xFC\xF0\xFE\xFD\xDD\x01\x7F";
  for (char letter : {'Q', 'B'}) {
    for (int round = 0; round < 300; ++round) {
      std::string value;
      // Up to 30 words of up to 25 characters make runs far longer than one encoded word can hold.
      // About a quarter of the gaps are double blanks, to show that blanks are counted and not
      // merged.
      const int words = 1 + static_cast<int>(random() % 30);
      for (int w = 0; w < words; ++w) {
        if (w > 0) value += random() % 4 == 0 ? "  " : " ";
        const int length = 1 + static_cast<int>(random() % 25);
        for (int k = 0; k < length; ++k) value += alphabet[random() % alphabet.size()];
      }
      const std::string encoded = EncodeHeaderText(value, "", letter, bit8, Charset);
      std::vector<std::string> encodedWords;
      // Comparing the decoded text checks content and blanks; the words collected on the way are
      // then measured one by one.
      ASSERT_EQ(DecodeHeader(encoded, &encodedWords), value) << encoded;
      for (const auto& word : encodedWords) ASSERT_LE(word.size(), 75u) << word;
    }
  }
}

TEST(HeaderEncode, SplitWordsAreFilledUpToTheLimit) {
  // The marks take 17 of the 75 characters, which leaves room for 19 escapes per word.
  const auto word = [](int escapes) {
    std::string w = "=?iso-8859-9?Q?";
    for (int i = 0; i < escapes; ++i) w += "=FC";
    return w + "?=";
  };
  EXPECT_EQ(word(19).size(), 74u);
  // 15 + 19 * 3 + 2 = 74, and a twentieth escape would make 77. Forty bytes therefore split into
  // 19, 19 and 2.
  EXPECT_EQ(Q(std::string(40, '\xFC')), word(19) + "\r\n\t" + word(19) + "\r\n\t" + word(2));
  // Base64: 14 groups of four fit beside the marks (17 + 56 = 73).
  const std::string b = EncodeHeaderText(std::string(45, 'x') + "\xFC", "", 'B', bit8, Charset);
  // The 46 bytes have no blank and form one run. The first word takes 14 groups, or 42 bytes, and
  // ends at 73; a fifteenth group would reach 77. The remaining four bytes go into the next word.
  EXPECT_EQ(b.find("\r\n\t"), 15u + 56u + 2u);
}

TEST(HeaderEncode, AHugeCharsetStillPutsOnePieceIntoEachWord) {
  // With 80 characters of charset the marks alone take 87, so no payload fits within 75. The
  // splitter must still move on by one escape per word, neither looping nor writing empty words.
  const std::string charset(80, 'c');
  const std::string encoded = EncodeHeaderText("\xFC\xFC", "", 'Q', bit8, charset);
  const std::string word = "=?" + charset + "?Q?=FC?=";
  EXPECT_EQ(encoded, word + "\r\n\t" + word);
}

struct TLabelCase {
  std::string Text;
  std::string Charset;
  std::string Label;
};

class CharsetLabel : public testing::TestWithParam<TLabelCase> {};

TEST_P(CharsetLabel, Windows1254OnlyForBytesThatIso8859_9LacksAndOnlyForIt) {
  EXPECT_EQ(CharsetLabelFor(GetParam().Text, GetParam().Charset), GetParam().Label);
}

// The label changes only for bytes from 0x80 to 0x9F, which are control codes in ISO-8859-9 but
// mostly printable in windows-1254; 0x7F and 0xA0 test the two neighbours of that range. The
// charset name is matched without regard to case, and ISO-8859-1 keeps its label even with such a
// byte.
INSTANTIATE_TEST_SUITE_P(Bytes, CharsetLabel, testing::Values(
    TLabelCase{"\xDE" "ubat \xFD\xF0", "iso-8859-9", "iso-8859-9"},
    TLabelCase{"a \x80", "iso-8859-9", "windows-1254"},
    TLabelCase{"\x9F", "ISO-8859-9", "windows-1254"},
    TLabelCase{"\x7F\xA0", "iso-8859-9", "iso-8859-9"},
    TLabelCase{"\x97", "ISO-8859-1", "ISO-8859-1"},
    TLabelCase{"", "iso-8859-9", "iso-8859-9"}));

TEST(HeaderEncode, WordsWithWindows1254BytesAreLabelledSo) {
  // The plain "12" separates two runs, and both carry the changed label. The second text has only
  // bytes that ISO-8859-9 covers and keeps the configured one.
  EXPECT_EQ(Q("Fatura \x97 12 \x80"), "Fatura =?windows-1254?Q?=97?= 12 =?windows-1254?Q?=80?=");
  EXPECT_EQ(Q("\xDE" "ubat"), "=?iso-8859-9?Q?=DEubat?=");
}

TEST(HeaderEncode, WordsLongerThanTheLimitAreEncodedWhenAsked) {
  const std::string word(200, 'k');
  EXPECT_EQ(EncodeHeaderText("kisa " + word, "", 'Q', bit8, Charset), "kisa " + word);
  // The last argument is the longest word that may stay plain. Without it the 200 letters pass
  // unchanged, as the line above shows; with 77 they are encoded, because only encoded words can
  // be divided over several lines.
  const std::string encoded = EncodeHeaderText("kisa " + word + " son", "", 'Q', bit8, Charset, 77);
  EXPECT_EQ(encoded.substr(0, 5 + 15), "kisa =?iso-8859-9?Q?");
  EXPECT_EQ(encoded.substr(encoded.size() - 6), "?= son");
  size_t start = 5;
  std::string decoded;
  // The last four characters are " son", which is not encoded, so the walk over the words ends
  // before them.
  while (start < encoded.size() - 4) {
    const size_t end = encoded.find("?=", start);
    ASSERT_LE(end + 2 - start, 75u);
    // The payload needs no decoding, since "k" stands for itself in the Q form. 15 is the length
    // of the opening mark.
    decoded += encoded.substr(start + 15, end - start - 15);
    // A further word begins five characters on, after "?=", CR, LF and TAB. Otherwise start is set
    // to the end, which stops the loop.
    start = encoded.compare(end, 5, "?=\r\n\t") == 0 ? end + 5 : encoded.size();
  }
  EXPECT_EQ(decoded, word);
}

TEST(HeaderEncode, WholeTextIsOneRunWithQuotedStringBytesEscaped) {
  // Here "raporu.pdf" is encoded although it is plain ASCII: the text is treated as a single run,
  // unlike in EncodeHeaderText. The specials are the two characters with a meaning in a quoted
  // string, and they come out as =22 and =5C. An empty text stays empty and does not become an
  // encoded word without content.
  EXPECT_EQ(EncodeWholeHeaderText("\xDE" "ubat raporu.pdf", "\"\\", 'Q', bit8, Charset),
            "=?iso-8859-9?Q?=DEubat_raporu.pdf?=");
  EXPECT_EQ(EncodeWholeHeaderText("\xF6\"a\\b", "\"\\", 'Q', bit8, Charset), "=?iso-8859-9?Q?=F6=22a=5Cb?=");
  EXPECT_EQ(EncodeWholeHeaderText("", "", 'Q', bit8, Charset), "");
}

struct TParameterCase {
  std::string Value;
  std::string Expected;
};

class ExtendedParameter : public testing::TestWithParam<TParameterCase> {};

TEST_P(ExtendedParameter, PercentEncodesEveryByteOutsideTheAttributeChars) {
  EXPECT_EQ(ExtendedParameterValue(GetParam().Value, Charset), GetParam().Expected);
}

// The second case lists punctuation that stays plain, the third what must be escaped, among it
// "%", which starts an escape, and "'", which separates the charset from the value. The explicit
// length of 4 keeps the leading zero byte in the string. The last case shows that the charset
// label follows the bytes here too.
INSTANTIATE_TEST_SUITE_P(Values, ExtendedParameter, testing::Values(
    TParameterCase{"\xDE" "ubat raporu.pdf", "iso-8859-9''%DEubat%20raporu.pdf"},
    TParameterCase{"AZaz09!#$&+-.^_{|}~", "iso-8859-9''AZaz09!#$&+-.^_{|}~"},
    TParameterCase{"%'*()\"\\/=?;,:<>@[]", "iso-8859-9''%25%27%2A%28%29%22%5C%2F%3D%3F%3B%2C%3A%3C%3E%40%5B%5D"},
    TParameterCase{std::string("\x00\x7F\xFF\t", 4), "iso-8859-9''%00%7F%FF%09"},
    TParameterCase{"\x80.txt", "windows-1254''%80.txt"}));

TEST(HeaderEncode, Iso2022JpKindConvertsFirst) {
  // The two Shift-JIS bytes become eight: three to switch to the two-byte set, two for the
  // character and three to return to ASCII. Letter '8' writes them bare; 'B' encodes the converted
  // bytes, not the original ones.
  EXPECT_EQ(EncodeHeaderText("\x82\xA0", "", '8', iso2022jp, "ISO-2022-JP"), "\x1B$B$\"\x1B(B");
  EXPECT_EQ(EncodeHeaderText("\x82\xA0", "", 'B', iso2022jp, "ISO-2022-JP"), "=?ISO-2022-JP?B?GyRCJCIbKEI=?=");
}

struct TAddressCase {
  std::string Name;
  std::string Address;
  std::string Expected;
};

class AddressHeader : public testing::TestWithParam<TAddressCase> {};

TEST_P(AddressHeader, RendersOneAddress) {
  // The item takes the address first and the name second, the reverse of the order in the case
  // table.
  TPsEMailAddressItem item{GetParam().Address, GetParam().Name};
  EXPECT_EQ(AddressToHeaderText(item, 'Q', bit8, Charset), GetParam().Expected);
}

// A plain name is put in quotes, with backslashes before quotes and backslashes. A name with a
// byte that needs encoding is written without quotes, because encoded words are not recognised
// inside a quoted string; its specials are escaped instead, so "Dr." becomes "Dr=2E" while "Mr"
// stays plain. The literal "a\x01" "b" is split because "b" would otherwise be read as a further
// hex digit.
INSTANTIATE_TEST_SUITE_P(Items, AddressHeader, testing::Values(
    TAddressCase{"", "g@x.y", "g@x.y"},
    TAddressCase{"", "j d@x", "j d@x"},
    TAddressCase{"G\xFCl \xD6z", "g@x.y", "=?iso-8859-9?Q?G=FCl_=D6z?= <g@x.y>"},
    TAddressCase{"Gul Oz", "g@x.y", "\"Gul Oz\" <g@x.y>"},
    TAddressCase{"Gul", "g@x.y", "\"Gul\" <g@x.y>"},
    TAddressCase{"A \"B\" \\", "g@x.y", "\"A \\\"B\\\" \\\\\" <g@x.y>"},
    TAddressCase{"Dr. G\xFCl", "g@x.y", "=?iso-8859-9?Q?Dr=2E_G=FCl?= <g@x.y>"},
    TAddressCase{"Mr Dr. G\xFCl", "g@x.y", "Mr =?iso-8859-9?Q?Dr=2E_G=FCl?= <g@x.y>"},
    TAddressCase{"a\x01" "b", "g@x.y", "=?iso-8859-9?Q?a=01b?= <g@x.y>"},
    // A TAB separates words, so it stays plain like a blank.
    TAddressCase{"a\tb", "g@x.y", "a\tb <g@x.y>"}));

TEST(AddressHeader, EverySpecialMakesItsWordOfAnEncodedNameEncoded) {
  // Fixes the size of the set, so that adding or losing a special is noticed even though the loop
  // would still pass.
  ASSERT_EQ(AddressSpecials.size(), 13u);
  for (char special : AddressSpecials) {
    TPsEMailAddressItem item{"g@x.y", std::string("G\xFCl a") + special};
    // Builds the expected escape from the high and low four bits: a comma, 0x2C, gives "=2C".
    const std::string escape = {'=', "0123456789ABCDEF"[special >> 4], "0123456789ABCDEF"[special & 15]};
    EXPECT_EQ(AddressToHeaderText(item, 'Q', bit8, Charset), "=?iso-8859-9?Q?G=FCl_a" + escape + "?= <g@x.y>") << special;
  }
  // Without specials (a subject) those characters stay plain unless they are in a run.
  EXPECT_EQ(Q("a. b, <c>"), "a. b, <c>");
}

TEST(AddressHeader, ListsJoinWithCommaAndBlank) {
  TPsEMailAddressList list;
  EXPECT_EQ(AddressesToText(list, 'Q', bit8, Charset), "");
  list.Add().Address = "a@x";
  EXPECT_EQ(AddressesToText(list, 'Q', bit8, Charset), "a@x");
  TPsEMailAddressItem& second = list.Add();
  second.Address = "g@x.y";
  second.Name = "G\xFCl";
  EXPECT_EQ(AddressesToText(list, 'Q', bit8, Charset), "a@x, =?iso-8859-9?Q?G=FCl?= <g@x.y>");
  // Letter '8' leaves the name's bytes raw and adds no quotes around them; the address without a
  // name is still written bare.
  EXPECT_EQ(AddressesToText(list, '8', bit8, Charset), "a@x, G\xFCl <g@x.y>");
}

struct TLocaleCase {
  std::string Locale;
  TTransfer Kind;
  char Letter;
  std::string Charset;
};

class IsoSettings : public testing::TestWithParam<TLocaleCase> {};

TEST_P(IsoSettings, FollowTheLocaleLanguage) {
  // None of the three start values is expected by a case, so an output that the function fails to
  // set shows up.
  TTransfer kind = bit7;
  char letter = '?';
  std::string charset = "stale";
  DefaultIsoSettingsFor(LocaleIdFromName(GetParam().Locale), kind, letter, charset);
  EXPECT_EQ(kind, GetParam().Kind);
  EXPECT_EQ(letter, GetParam().Letter);
  EXPECT_EQ(charset, GetParam().Charset);
}

// Only the language and, for Chinese, the region matter: CN and SG give GB2312, and the other
// Chinese names, a bare "zh" included, give Big5. Encoding and modifier suffixes have no effect.
// Turkish gets the same result as the C locale and the empty name.
INSTANTIATE_TEST_SUITE_P(Locales, IsoSettings, testing::Values(
    TLocaleCase{"tr_TR.UTF-8", bit8, 'Q', "ISO-8859-1"},
    TLocaleCase{"tr", bit8, 'Q', "ISO-8859-1"},
    TLocaleCase{"ja_JP.eucJP", iso2022jp, 'B', "ISO-2022-JP"},
    TLocaleCase{"ko_KR.UTF-8", bit8, 'B', "EUC-KR"},
    TLocaleCase{"zh_CN.GB2312", bit8, 'B', "GB2312"},
    TLocaleCase{"zh_SG", bit8, 'B', "GB2312"},
    TLocaleCase{"zh_TW.Big5", bit8, 'B', "Big5"},
    TLocaleCase{"zh_HK.UTF-8@stroke", bit8, 'B', "Big5"},
    TLocaleCase{"zh", bit8, 'B', "Big5"},
    TLocaleCase{"C", bit8, 'Q', "ISO-8859-1"},
    TLocaleCase{"POSIX", bit8, 'Q', "ISO-8859-1"},
    TLocaleCase{"", bit8, 'Q', "ISO-8859-1"},
    TLocaleCase{"de_DE@euro", bit8, 'Q', "ISO-8859-1"}));

// The numbers follow the Windows scheme, with the language in the low ten bits and the sublanguage
// above them: 0x0804 is language 4 with sublanguage 2, 0x0404 the same language with 1. Case does
// not matter, and names that are not recognised fall back to 0x0409, as "C" does.
TEST(ThreadLocaleId, MapsLanguagesAndSubLanguages) {
  EXPECT_EQ(LocaleIdFromName("tr_TR.UTF-8"), MakeLocaleId(LangTurkish, 1));
  EXPECT_EQ(LocaleIdFromName("TR_tr"), MakeLocaleId(LangTurkish, 1));
  EXPECT_EQ(LocaleIdFromName("ja_JP"), 0x0411u);
  EXPECT_EQ(LocaleIdFromName("zh_CN"), 0x0804u);
  EXPECT_EQ(LocaleIdFromName("zh_TW"), 0x0404u);
  EXPECT_EQ(LocaleIdFromName("C.UTF-8"), 0x0409u);
  EXPECT_EQ(LocaleIdFromName("xx_YY"), 0x0409u);
  EXPECT_EQ(LocaleIdFromName("fr_FR"), MakeLocaleId(0x0C, 1));
}

// The value read at start stays the same when the environment changes later.
TEST(ThreadLocaleId, IsReadOnceAtStart) {
  const TPsLocaleId atStart = ThreadLocale();
  // Holds only while the environment is still as it was at start, so a test that changes these
  // variables must put them back.
  EXPECT_EQ(atStart, LocaleIdFromName(LocaleNameFromEnvironment()));
  const char* previous = getenv("LC_ALL");
  // Copied because the pointer from getenv may no longer be valid once the variable is changed.
  const std::string saved = previous ? previous : "";
  // Picks a locale that differs from the one at start, whatever that was; otherwise an unchanged
  // result would prove nothing. LC_ALL is used because it outranks the other variables.
  pstest::SetEnvironment("LC_ALL", atStart == LocaleIdFromName("ja_JP") ? "ko_KR" : "ja_JP");
  EXPECT_NE(LocaleIdFromName(LocaleNameFromEnvironment()), atStart);
  EXPECT_EQ(ThreadLocale(), atStart);
  TTransfer kind;
  char letter;
  std::string charset;
  DefaultIsoSettings(kind, letter, charset);
  TTransfer expectedKind;
  char expectedLetter;
  std::string expectedCharset;
  DefaultIsoSettingsFor(atStart, expectedKind, expectedLetter, expectedCharset);
  EXPECT_EQ(charset, expectedCharset);
  EXPECT_EQ(letter, expectedLetter);
  // A variable that was not set is removed again and not set to the empty text that saved holds in
  // that case.
  if (previous) {
    pstest::SetEnvironment("LC_ALL", saved);
  } else {
    pstest::UnsetEnvironment("LC_ALL");
  }
}

TEST(ThreadLocaleId, EnvironmentPrecedence) {
  const char* keep[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* name : keep) {
    // Only variables that exist are recorded, with their values copied before the variable is
    // removed.
    if (const char* v = getenv(name)) saved.emplace_back(name, v);
    pstest::UnsetEnvironment(name);
  }
  EXPECT_EQ(LocaleNameFromEnvironment(), "");
  pstest::SetEnvironment("LANG", "tr_TR.UTF-8");
  EXPECT_EQ(LocaleNameFromEnvironment(), "tr_TR.UTF-8");
  pstest::SetEnvironment("LC_CTYPE", "ja_JP");
  EXPECT_EQ(LocaleNameFromEnvironment(), "ja_JP");
  pstest::SetEnvironment("LC_ALL", "");  // empty counts as unset
  EXPECT_EQ(LocaleNameFromEnvironment(), "ja_JP");
  pstest::SetEnvironment("LC_ALL", "ko_KR");
  EXPECT_EQ(LocaleNameFromEnvironment(), "ko_KR");
  // Clearing all three first leaves those that were unset at the beginning unset at the end. The
  // checks above are EXPECT and not ASSERT, so a failure does not skip this restoring.
  for (const char* name : keep) pstest::UnsetEnvironment(name);
  for (const auto& [name, value] : saved) pstest::SetEnvironment(name, value);
}

struct TJisCase {
  std::string ShiftJis;
  std::string Jis;
};

class ShiftJis : public testing::TestWithParam<TJisCase> {};

TEST_P(ShiftJis, ConvertsToIso2022Jp) { EXPECT_EQ(ShiftJisToIso2022Jp(GetParam().ShiftJis), GetParam().Jis); }

// The escape sequences of ISO-2022-JP: J switches to the two-byte character set, A back to ASCII.
const std::string J = "\x1B$B";
const std::string A = "\x1B(B";

// Half-width katakana become full-width, and a following sound mark is merged where a combined
// character exists: B6 DE gives the single 25 2C, whereas B1 DF stays two characters, 25 22 and 21
// 2C. Bytes that start nothing valid are dropped, and an invalid pair is dropped with its second
// byte, even if that is a line feed. A lead byte at the end of the text disappears too.
INSTANTIATE_TEST_SUITE_P(Texts, ShiftJis, testing::Values(
    TJisCase{"", ""},
    TJisCase{"plain text\r\n", "plain text\r\n"},
    TJisCase{"\x82\xA0", J + "$\"" + A},
    TJisCase{"a\x8A\xBF\x8E\x9A" "b", "a" + J + "4A;z" + A + "b"},
    TJisCase{"\x83\x41", J + "%\"" + A},
    TJisCase{"\xE0\x40", J + "_!" + A},
    TJisCase{"\xA1\xB1\xDE", J + "\x21\x23\x25\x22\x21\x2B" + A},
    TJisCase{"\xB6\xDE\xB3\xDE\xCA\xDF\xCA\xDE", J + "\x25\x2C\x25\x74\x25\x51\x25\x50" + A},
    TJisCase{"\xC4\xDE\xCE\xDF\xB1\xDF", J + "\x25\x49\x25\x5D\x25\x22\x21\x2C" + A},
    TJisCase{"\xDE", J + "\x21\x2B" + A},
    TJisCase{"x\x80\xA0\xFD\xFE\xFFy", "xy"},
    TJisCase{"x\xF0\x41y", "xy"},
    TJisCase{"x\x82\x0Ay", "xy"},
    TJisCase{"x\x82", "x"},
    TJisCase{"x\xF5", "x"}));

TEST(ShiftJis, EveryByteSequenceEndsInAsciiMode) {
  std::mt19937 random(5);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) text += static_cast<char>(random() & 0xFF);
    const std::string out = ShiftJisToIso2022Jp(text);
    const size_t lastJ = out.rfind(J);
    if (lastJ != std::string::npos) {
      // Needed before the comparison: npos is the largest value of its type, so a missing return
      // to ASCII would pass the next check.
      ASSERT_NE(out.rfind(A), std::string::npos) << round;
      ASSERT_GT(out.rfind(A), lastJ) << round;
    }
  }
}

}  // namespace
