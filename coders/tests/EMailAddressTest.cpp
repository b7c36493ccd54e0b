/*
 * Checks how one line of text becomes an address and a display name, how the pair is rendered
 * back, and how longer text is split into a list. Most tests are tables of rows run through a
 * parameterized fixture, so a new form usually needs just another row. Items and lists are filled
 * with old values where a test must show that parsing replaces them or leaves them alone. The
 * failure tests fix what a caller still finds in an item or list after an exception.
 */
#include "PsEMailAddress.h"

#include "PsException.h"
#include "PsTestAssertions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Address and Name are the fields expected after SetText has read Text, with quotes, escapes and
// comments already removed.
struct TParseCase {
  std::string Text;
  std::string Address;
  std::string Name;
};

class AddressParse : public testing::TestWithParam<TParseCase> {};

// The item starts with stale values because SetText must overwrite both fields, even for empty
// text: the first rows expect two empty strings.
TEST_P(AddressParse, SplitsIntoAddressAndName) {
  TPsEMailAddressItem item;
  item.Name = "stale";
  item.Address = "stale@x";
  item.SetText(GetParam().Text);
  EXPECT_EQ(item.Address, GetParam().Address);
  EXPECT_EQ(item.Name, GetParam().Name);
}

// A comment in parentheses is dropped and never becomes the name, and nested parentheses are
// counted. Runs of blanks inside an unquoted name shrink to one. Within brackets, blanks around @
// and the dots vanish, while a quoted local part keeps its blank.
INSTANTIATE_TEST_SUITE_P(Forms, AddressParse, testing::Values(
    TParseCase{"", "", ""},
    TParseCase{"   ", "", ""},
    TParseCase{"postmaster", "postmaster", ""},
    TParseCase{"  j@x.y  ", "j@x.y", ""},
    TParseCase{"John <j@x.y>", "j@x.y", "John"},
    TParseCase{"  John   Doe   <j@x.y>", "j@x.y", "John Doe"},
    TParseCase{"\"Doe, John\" <j@x.y>", "j@x.y", "Doe, John"},
    TParseCase{"\"Doe \\\"JD\\\"\" <j@x.y>", "j@x.y", "Doe \"JD\""},
    TParseCase{"j@x.y (John)", "j@x.y", ""},
    TParseCase{"j@x.y (John (the (very) first))", "j@x.y", ""},
    TParseCase{"John Doe j@x", "j@x", "John Doe "},
    TParseCase{"<j@ x . y>", "j@x.y", ""},
    TParseCase{"<\"j d\"@x>", "j d@x", ""},
    TParseCase{"(c) John <j@x.y>", "j@x.y", "John"},
    TParseCase{"John (c) <j@x.y>", "j@x.y", "John"},
    TParseCase{"<j@x.y> (John)", "j@x.y", ""},
    // Unbalanced forms: unclosed quotes and comments swallow the rest.
    TParseCase{"\"John <j@x.y>", "", ""},
    TParseCase{"j@x (John", "j@x", ""},
    TParseCase{"John) <j@x>", "j@x", "John)"},
    TParseCase{"<j@x", "j@", ""},
    // Text straight in front of an opening quote joins the quoted text.
    TParseCase{"Dr\"John Doe\" <j@x>", "j@x", "DrJohn Doe"},
    TParseCase{"<ab\"c d\"@x>", "abc d@x", ""},
    // A backslash at the very end escapes nothing and adds nothing.
    TParseCase{"\"John\\", "", "John"},
    TParseCase{"\\", "\\", ""}));

// SetText is not all or nothing: the bracketed address is already stored when the second @ raises.
// A caller that needs the old value after an error must parse into a separate item.
TEST(AddressParse, AtAfterBracketedAddressRaisesAndKeepsWhatWasParsed) {
  TPsEMailAddressItem item;
  EXPECT_THROW_MSG(item.SetText("<a@x> b@y"), EPsEmailParseError, "@ Outside address");
  EXPECT_EQ(item.Address, "a@x");
}

struct TRenderCase {
  std::string Address;
  std::string Name;
  std::string Text;
};

// Covers the opposite direction: the fields are set directly, so the rows can hold pairs that
// parsing would not produce.
class AddressRender : public testing::TestWithParam<TRenderCase> {};

TEST_P(AddressRender, RendersTextForm) {
  TPsEMailAddressItem item;
  item.Address = GetParam().Address;
  item.Name = GetParam().Name;
  EXPECT_EQ(item.Text(), GetParam().Text);
}

// An address without @ is rendered as if it were empty, so a name beside it is followed by empty
// brackets. Names holding a comma, quote, backslash, @ or non-ASCII letter are quoted, with quotes
// and backslashes escaped. With several @ signs the last one starts the domain and the part before
// it is quoted.
INSTANTIATE_TEST_SUITE_P(Forms, AddressRender, testing::Values(
    TRenderCase{"j@x.y", "John", "John <j@x.y>"},
    TRenderCase{"j@x.y", "", "j@x.y"},
    TRenderCase{"", "", ""},
    TRenderCase{"", "John", "John <>"},
    TRenderCase{"postmaster", "", ""},
    TRenderCase{"postmaster", "John", "John <>"},
    TRenderCase{"j@x.y", "Doe, John", "\"Doe, John\" <j@x.y>"},
    TRenderCase{"j@x.y", "A \"B\" C\\", "\"A \\\"B\\\" C\\\\\" <j@x.y>"},
    TRenderCase{"j@x.y", "J@X.Y", "<j@x.y>"},
    TRenderCase{"j@x.y", "j@x.y", "\"j@x.y\" <j@x.y>"},
    TRenderCase{"j d@x", "", "<\"j d\"@x>"},
    TRenderCase{"j\"d@x", "Jo", "Jo <\"j\\\"d\"@x>"},
    TRenderCase{"a.b c@x", "", "a.b c@x"},
    TRenderCase{"a@b@x", "", "<\"a@b\"@x>"},
    TRenderCase{"John Doe", "Gül", "\"Gül\" <>"}));

// Holds for addresses with a domain. One without @ would be lost on the way, since its rendering
// leaves the address out.
TEST(AddressRoundTrip, ParsingTheRenderedTextGivesTheItemBack) {
  const std::vector<TPsEMailAddressItem> items = {
      {"j@x.y", "John"}, {"j@x.y", ""}, {"j@x.y", "Doe, John"}, {"j d@x.y", "Jo \"Q\""}, {"a.b@x.y", "J. R."}};
  for (const auto& original : items) {
    TPsEMailAddressItem parsed;
    parsed.SetText(original.Text());
    EXPECT_EQ(parsed.Address, original.Address) << original.Text();
    EXPECT_EQ(parsed.Name, original.Name) << original.Text();
  }
}

// Positions count from 1 and 0 means not found. The first call gives 3 because the < at position 3
// comes before the @ at 5. With an empty set FirstOtherCharPos stops at the first character, as no
// character belongs to the set, and TrimChars removes nothing.
TEST(AddressHelpers, PositionsAndTrimming) {
  EXPECT_EQ(FirstCharPos("@<", "ab<c@"), 3);
  EXPECT_EQ(FirstCharPos("@<", "abc"), 0);
  EXPECT_EQ(FirstCharPos("", "abc"), 0);
  EXPECT_EQ(FirstOtherCharPos("ab", "abcab"), 3);
  EXPECT_EQ(FirstOtherCharPos("ab", "abab"), 0);
  EXPECT_EQ(FirstOtherCharPos("ab", ""), 0);
  EXPECT_EQ(FirstOtherCharPos("", "x"), 1);
  EXPECT_EQ(TrimChars(" \t", " \t a b\t "), "a b");
  EXPECT_EQ(TrimChars(" ", "   "), "");
  EXPECT_EQ(TrimChars("", " a "), " a ");
}

TEST(AddressItem, AssignCopiesBothFields) {
  TPsEMailAddressItem a{"j@x.y", "John"};
  TPsEMailAddressItem b;
  b.Assign(a);
  EXPECT_EQ(b.Address, "j@x.y");
  EXPECT_EQ(b.Name, "John");
}

struct TListCase {
  std::string Text;
  std::vector<std::string> Addresses;  // each entry Address|Name
};

// Flattens the list so that a single comparison covers the count, the order and both fields, and a
// failure prints readable entries.
std::vector<std::string> Describe(const TPsEMailAddressList& list) {
  std::vector<std::string> result;
  for (int i = 0; i < list.Count(); ++i) result.push_back(list[i].Address + "|" + list[i].Name);
  return result;
}

class AddressListSplit : public testing::TestWithParam<TListCase> {};

// The item added beforehand must be gone afterwards: AddressesFromText replaces the content of the
// list, even when the text holds no address.
TEST_P(AddressListSplit, SplitsIntoItems) {
  TPsEMailAddressList list;
  list.Add().Address = "old@x";
  list.AddressesFromText(GetParam().Text);
  EXPECT_EQ(Describe(list), GetParam().Addresses);
}

// Commas and semicolons both separate, but not inside quotes or comments, and repeated or trailing
// separators add no empty items. A group label up to its colon is dropped. Empty brackets alone
// give no item, yet they do with a name in front, and a lone comment before a semicolon gives an
// item with two empty fields.
INSTANTIATE_TEST_SUITE_P(Texts, AddressListSplit, testing::Values(
    TListCase{"", {}},
    TListCase{"   \t ", {}},
    TListCase{"postmaster", {"postmaster|"}},
    TListCase{"a@x", {"a@x|"}},
    TListCase{"a@x,b@y", {"a@x|", "b@y|"}},
    TListCase{"a@x,,b@y", {"a@x|", "b@y|"}},
    TListCase{",a@x", {"a@x|"}},
    TListCase{"a@x,", {"a@x|"}},
    TListCase{"a@x,,,", {"a@x|"}},
    TListCase{"a@x; b@y", {"a@x|", "b@y|"}},
    TListCase{"a@x;;b@y", {"a@x|", "b@y|"}},
    TListCase{"(note);", {"|"}},
    TListCase{"\"Doe, John\" <j@x.y>, b@y", {"j@x.y|Doe, John", "b@y|"}},
    TListCase{"Team: a@x, b@y;", {"a@x|", "b@y|"}},
    TListCase{"a@x (one, two; three: four), b@y", {"a@x|", "b@y|"}},
    TListCase{"John <j@x>, Mary Ann <m@y>", {"j@x|John", "m@y|Mary Ann"}},
    TListCase{"\"a\\\",b\" <a@x>, c@y", {"a@x|a\",b", "c@y|"}},
    TListCase{"<>, a@x", {"a@x|"}},
    TListCase{"\"unclosed, a@x", {}},
    TListCase{"a@x, (unclosed, b@y", {"a@x|"}},
    TListCase{"a@x,\\", {"a@x|"}},
    TListCase{"John <>, a@x", {"|John", "a@x|"}}));

// The failing entry stays in the list with the address read before the error, and the entry after
// it is never reached. The list is therefore not rolled back.
TEST(AddressListSplit, ParseErrorKeepsEarlierItemsAndTheFailingOne) {
  TPsEMailAddressList list;
  EXPECT_THROW_MSG(list.AddressesFromText("a@x, <b@y> c@z, d@w"), EPsEmailParseError, "@ Outside address");
  EXPECT_EQ(Describe(list), (std::vector<std::string>{"a@x|", "b@y|"}));
}

// Deleting index 1 moves the third item down, so two items remain and index 2 is the first one
// past the end.
TEST(AddressList, DeleteAndIndexChecks) {
  TPsEMailAddressList list;
  list.AddressesFromText("a@x, b@y, c@z");
  list.Delete(1);
  EXPECT_EQ(Describe(list), (std::vector<std::string>{"a@x|", "c@z|"}));
  EXPECT_THROW_MSG(list.Items(2), std::out_of_range, "List index out of bounds (2)");
  EXPECT_THROW_MSG(list.Delete(-1), std::out_of_range, "List index out of bounds (-1)");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

// Address and Name count just for accepted rows; refused rows leave them empty and the test
// expects the item's earlier values instead.
struct TSingleCase {
  std::string Text;
  bool Accepted;
  std::string Address;
  std::string Name;
};

class SingleAddress : public testing::TestWithParam<TSingleCase> {};

// A refusal is reported by the return value and must leave the item as it was, which the address
// set beforehand shows.
TEST_P(SingleAddress, ReadsOneAddressAndRefusesMore) {
  TPsEMailAddressItem item;
  item.Address = "onceki@ornek.test";
  EXPECT_EQ(ReadSingleAddress(GetParam().Text, item), GetParam().Accepted);
  EXPECT_EQ(item.Address, GetParam().Accepted ? GetParam().Address : "onceki@ornek.test");
  EXPECT_EQ(item.Name, GetParam().Accepted ? GetParam().Name : "");
}

// The literals are cut after \xFE because a hex escape takes in all hex digits that follow, and
// the next letter, e, is one. Separators and group labels are refused even around a single
// address, as is text after the closing bracket, while a comment there is accepted.
INSTANTIATE_TEST_SUITE_P(Texts, SingleAddress, testing::Values(
    TSingleCase{"ayse@example.com.tr", true, "ayse@example.com.tr", ""},
    TSingleCase{"Ay\xFE" "e Y\xFDlmaz <ayse@example.com.tr>", true, "ayse@example.com.tr", "Ay\xFE" "e Y\xFDlmaz"},
    TSingleCase{"\"Y\xFDlmaz, Ay\xFE" "e\" <ayse@example.com.tr>", true, "ayse@example.com.tr", "Y\xFDlmaz, Ay\xFE" "e"},
    TSingleCase{"  ali@example.com  ", true, "ali@example.com", ""},
    TSingleCase{"a@ornek.test, b@ornek.test", false, "", ""},
    TSingleCase{"Ali <a@ornek.test>; Veli <b@ornek.test>", false, "", ""},
    TSingleCase{"Ali <>", false, "", ""},
    TSingleCase{"   ", false, "", ""},
    TSingleCase{"Ali <a@ornek.test> (ofis)", true, "a@ornek.test", "Ali"},
    TSingleCase{"Ekip: a@ornek.test", false, "", ""},
    TSingleCase{"a@ornek.test;", false, "", ""},
    TSingleCase{"Ali <a@ornek.test> SIZE=1", false, "", ""}));

struct TJoinedCase {
  std::string Text;
  std::string Address;  // empty: refused as text after the domain
};

// An empty Address in the row selects the branch that expects the exception.
class DomainAcrossBlanks : public testing::TestWithParam<TJoinedCase> {};

// Text after an unbracketed domain is never glued to it; inside brackets blanks around the
// dots still fall away.
TEST_P(DomainAcrossBlanks, IsRefusedOutsideBracketsAndJoinedInside) {
  TPsEMailAddressItem item;
  if (GetParam().Address.empty()) {
    EXPECT_THROW_MSG(item.SetText(GetParam().Text), EPsEmailJoinedDomain, "Text after the domain of an address");
  } else {
    item.SetText(GetParam().Text);
    EXPECT_EQ(item.Address, GetParam().Address);
  }
}

// A blank directly after the @ is refused too when there are no brackets, whereas a comment that
// ends the text does no harm.
INSTANTIATE_TEST_SUITE_P(Texts, DomainAcrossBlanks, testing::Values(
    TJoinedCase{"a@x.test SIZE=1", ""},
    TJoinedCase{"a@x.test\tSIZE=1", ""},
    TJoinedCase{"a@x.test .y", ""},
    TJoinedCase{"a@x.test (note) b", ""},
    TJoinedCase{"a@x.test <b@y.test>", ""},
    TJoinedCase{"a@ x.test", ""},
    TJoinedCase{"a@x.test (note)", "a@x.test"},
    TJoinedCase{"a@x.test", "a@x.test"},
    TJoinedCase{"<j@ x . y>", "j@x.y"},
    TJoinedCase{"Jo <j@x.y> (note)", "j@x.y"}));

// The error of a single entry passes through the list parser, so the list neither joins the extra
// text to the domain nor skips the entry silently.
TEST(AddressListSplit, RecipientsSeparatedByBlanksAloneAreRefused) {
  TPsEMailAddressList list;
  EXPECT_THROW_MSG(list.AddressesFromText("a@x.test, b@x.test SIZE=1"), EPsEmailJoinedDomain,
                   "Text after the domain of an address");
}

TEST(ControlCharacters, EveryByteBelowBlankButTabAndDelAreFound) {
  // Bytes from 0x80 up turn negative where char is signed. A signed comparison with 0x20 would
  // report them as control characters, and these rounds would then fail.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string text = "a" + std::string(1, static_cast<char>(byte)) + "@x.test";
    EXPECT_EQ(HoldsControlCharacter(text), (byte < 0x20 && byte != '\t') || byte == 0x7F) << byte;
  }
  // The explicit length of 4 keeps the NUL at the end, which converting the plain literal would
  // cut off.
  EXPECT_TRUE(HoldsControlCharacter(std::string("a@x\0", 4)));
}

// Unlike SetText, which keeps the first address on this same text, ReadSingleAddress must leave
// the caller's item untouched when it throws.
TEST(SingleAddress, AParseErrorIsPassedOnAndTheItemKept) {
  TPsEMailAddressItem item;
  item.Address = "onceki@ornek.test";
  EXPECT_THROW(ReadSingleAddress("<a@x> b@y", item), EPsEmailParseError);
  EXPECT_EQ(item.Address, "onceki@ornek.test");
}

}  // namespace
