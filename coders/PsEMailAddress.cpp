#include "PsEMailAddress.h"

#include "PsCoderTexts.h"
#include "PsComponent.h"  // FormatText
#include "PsException.h"
#include "PsText.h"

#include <stdexcept>
#include <string_view>

using PsText::Trim;
using PsText::TrimLeft;

namespace {

constexpr std::string_view AtomChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'*+-/=?_{}|~`";
constexpr std::string_view NameChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'*+-/=?_{}|~` ";
constexpr std::string_view SpaceTab = " \t";

// Search sets of the address parser, by state.
constexpr std::string_view OuterSet = "(\"< @\t";
constexpr std::string_view CommentSet = "()\\";
constexpr std::string_view QuotedSet = "\"\\";
constexpr std::string_view BracketedDomainSet = ".>(";
constexpr std::string_view BareDomainSet = ".( \t";
constexpr std::string_view InAddressSet = "\"(@>";

// Search sets of the list splitter.
constexpr std::string_view ListSet = ":;(\", \t";
constexpr std::string_view ListCommentSet = "(\\)";

// 1-based position of the first character of chars in text, 0 when none.
size_t FindFirst(std::string_view chars, std::string_view text) {
  const size_t p = text.find_first_of(chars);
  return p == std::string_view::npos ? 0 : p + 1;
}

std::string_view StripBlanks(std::string_view text) { return PsText::TrimSet(SpaceTab, Trim(text)); }

// The address parser's state while it consumes the text from the front.
class TAddressParser {
public:
  TAddressParser(TPsEMailAddressItem& item, std::string_view text) : Item(item), Text(text) {}

  void Run() {
    size_t p = FindFirst(OuterSet, Text);
    if (p == 0) {
      Item.Address = std::string(Text);
      return;
    }
    while (p != 0) {
      Act(p);
      p = FindFirst(NextSet(), Text);
    }
    // What an unclosed comment or quoted string holds is dropped.
    if (InAddress && !Bracketed && CommentDepth == 0 && !Quoted) AppendToBareDomain(StripBlanks(Text));
  }

private:
  TPsEMailAddressItem& Item;
  std::string_view Text;
  bool Quoted = false;
  bool InAddress = false;
  bool Bracketed = false;
  bool AfterAt = false;
  // A blank ended an unbracketed domain: any further address text would be joined to it
  // ("a@x.test SIZE=1" would become "a@x.testSIZE=1"), so it is refused instead.
  bool DomainEnded = false;
  int CommentDepth = 0;

  void AppendToBareDomain(std::string_view piece) {
    if (piece.empty()) return;
    if (DomainEnded) throw EPsEmailJoinedDomain(CoderText(TPsCoderText::TextAfterDomain));
    Item.Address += piece;
  }

  // The order of the tests decides: a comment hides quotes and brackets, and a quoted string hides
  // the address syntax, so "@" or "<" within either has no special meaning.
  std::string_view NextSet() const {
    if (CommentDepth > 0) return CommentSet;
    if (Quoted) return QuotedSet;
    if (AfterAt) return Bracketed ? BracketedDomainSet : BareDomainSet;
    if (InAddress) return InAddressSet;
    return OuterSet;
  }

  // Acts on the special character at the 1-based position p of Text.
  void Act(size_t p) {
    const char c = Text[p - 1];
    const std::string_view before = Text.substr(0, p - 1);
    const std::string_view rest = Text.substr(p);
    switch (c) {
      case ' ':
      case '\t':
        if (AfterAt && !Bracketed) {
          AppendToBareDomain(Trim(before));
          DomainEnded = true;
        } else if (p > 1) {
          if (AfterAt) {
            Item.Address += Trim(before);
          } else {
            Item.Name += before;
            Item.Name += c;
          }
        }
        Text = rest;
        break;
      case '(':
        ++CommentDepth;
        if (p > 1 && CommentDepth == 1) {
          if (InAddress && !Bracketed) {
            AppendToBareDomain(Trim(before));
          } else if (InAddress) {
            Item.Address += Trim(before);
          } else {
            Item.Name += before;
          }
        }
        Text = rest;
        break;
      case ')':
        --CommentDepth;
        Text = rest;
        break;
      case '"':
        if (Quoted) {
          (Bracketed ? Item.Address : Item.Name) += Trim(before);
          Quoted = false;
        } else {
          // Characters straight in front of an opening quote belong to the same name or
          // address as the quoted text.
          (Bracketed ? Item.Address : Item.Name) += before;
          Quoted = true;
        }
        Text = rest;
        break;
      case '<':
        Item.Name += before;
        Item.Name = std::string(StripBlanks(Item.Name));
        Bracketed = true;
        InAddress = true;
        Text = rest;
        break;
      case '>':
        InAddress = false;
        AfterAt = false;
        Item.Address += StripBlanks(before);
        Text = rest;
        break;
      case '@':
        AfterAt = true;
        if (!InAddress) {
          if (Bracketed) throw EPsEmailParseError(CoderText(TPsCoderText::AtOutsideAddress));
          InAddress = true;
        }
        Item.Address += before;
        Item.Address += '@';
        Text = rest;
        break;
      case '.':
        if (Bracketed) {
          Item.Address += StripBlanks(before);
          Item.Address += '.';
          Text = TrimLeft(rest);
        } else {
          AppendToBareDomain(before);
          AppendToBareDomain(".");
          Text = rest;
        }
        break;
      case '\\':
        // A backslash at the very end escapes nothing and adds nothing.
        if (Quoted) {
          std::string& target = InAddress ? Item.Address : Item.Name;
          target += before;
          if (!rest.empty()) target += rest.front();
        }
        Text = rest.empty() ? rest : rest.substr(1);
        break;
      default:
        Text = rest;
        break;
    }
  }
};

bool IsEmptyRendering(const TPsEMailAddressItem& item) {
  const std::string text = item.Text();
  const std::string_view trimmed = Trim(text);
  return trimmed.empty() || trimmed == "<>";
}

}  // namespace

bool HoldsControlCharacter(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) return true;
  }
  return false;
}

int FirstCharPos(const std::string& chars, const std::string& text) {
  return static_cast<int>(FindFirst(chars, text));
}

int FirstOtherCharPos(const std::string& chars, const std::string& text) {
  if (text.empty()) return 0;
  const size_t p = text.find_first_not_of(chars);
  return p == std::string::npos ? 0 : static_cast<int>(p + 1);
}

std::string TrimChars(const std::string& chars, const std::string& text) {
  return std::string(PsText::TrimSet(chars, text));
}

std::string FormatAddressPart(const TPsEMailAddressItem& item) {
  if (item.Address.empty()) return item.Name.empty() ? "" : "<>";
  std::string local, domain;
  // The last "@" splits, since a quoted local part may hold others. The address "john doe@host"
  // gives the local part "john doe", whose blank is not an atom character, so the result is <"john
  // doe"@host>.
  const size_t at = item.Address.rfind('@');
  if (at != std::string::npos) {
    local = item.Address.substr(0, at);
    domain = item.Address.substr(at);
  }
  const size_t p = local.find_first_not_of(AtomChars);
  if (p != std::string::npos && local[p] != '.') {
    return "<\"" + PsText::EscapeQuoted(local) + "\"" + domain + ">";
  }
  if (item.Name.empty()) return local + domain;
  return "<" + local + domain + ">";
}

std::string TPsEMailAddressItem::Text() const {
  if (Name.empty()) return FormatAddressPart(*this);
  // A name that is only the address in upper case is left out, yet the brackets stay: name "A@B"
  // and address "a@b" give <a@b>.
  if (PsText::UpperAsciiText(Address) == Name) return FormatAddressPart(*this);
  // A dot is not in NameChars, so "J. Doe" is quoted while "John Doe" is not.
  if (Name.find_first_not_of(NameChars) == std::string::npos) return Name + " " + FormatAddressPart(*this);
  return "\"" + PsText::EscapeQuoted(Name) + "\" " + FormatAddressPart(*this);
}

void TPsEMailAddressItem::SetText(const std::string& value) {
  Address.clear();
  Name.clear();
  const std::string_view text = Trim(value);
  if (text.empty()) return;
  TAddressParser(*this, text).Run();
}

void TPsEMailAddressItem::Assign(const TPsEMailAddressItem& source) {
  Address = source.Address;
  Name = source.Name;
}

TPsEMailAddressItem& TPsEMailAddressList::Add() {
  // Each item is allocated on its own, so the returned reference stays valid when the list grows.
  Items_.push_back(std::make_unique<TPsEMailAddressItem>());
  return *Items_.back();
}

TPsEMailAddressItem& TPsEMailAddressList::Items(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range(FormatText(CoderText(TPsCoderText::AddressIndexOutOfBounds), {std::to_string(index)}));
  return *Items_[static_cast<size_t>(index)];
}

const TPsEMailAddressItem& TPsEMailAddressList::Items(int index) const {
  return const_cast<TPsEMailAddressList*>(this)->Items(index);
}

void TPsEMailAddressList::Delete(int index) {
  Items(index);  // range check
  Items_.erase(Items_.begin() + index);
}

void TPsEMailAddressList::AddressesFromText(const std::string& value) {
  Clear();
  if (Trim(value).empty()) return;
  std::string_view text = value;
  size_t p = FindFirst(ListSet, text);
  if (p == 0) {
    Add().SetText(std::string(TrimLeft(text)));
    return;
  }

  // Gathers the current item over several steps, with quotes, parentheses and escapes kept for
  // SetText to interpret.
  std::string piece;
  int depth = 0;
  bool quoted = false;
  // Parses piece into a new item and drops the item again when it renders as nothing.
  const auto addPiece = [this](const std::string& source) {
    TPsEMailAddressItem& item = Add();
    item.SetText(std::string(TrimLeft(source)));
    if (IsEmptyRendering(item)) Items_.pop_back();
  };

  while (p != 0) {
    const char c = text[p - 1];
    const std::string_view before = text.substr(0, p - 1);
    switch (c) {
      case '"':
        quoted = !quoted;
        piece += text.substr(0, p);
        break;
      case '(':
        ++depth;
        piece += text.substr(0, p);
        break;
      case ')':
        --depth;
        piece += text.substr(0, p);
        break;
      case ',':
        piece += before;
        addPiece(piece);
        piece.clear();
        break;
      case ':':
        // The text before a colon is a group name, not an address: "Team: a@b, c@d;" gives two
        // items.
        piece.clear();
        break;
      case ';':
        piece += before;
        // A semicolon after a trailing comma or an empty group adds no item.
        if (!Trim(piece).empty()) {
          Add().SetText(std::string(TrimLeft(piece)));
          piece.clear();
        }
        break;
      case '\\':
        piece += before;
        // Both characters are kept, because SetText undoes the escape; at the end of the text only
        // the backslash is there to take.
        piece += text.substr(p - 1, 2);
        if (p < text.size()) ++p;  // the escaped character is taken with the backslash
        break;
      default:  // space or TAB
        piece += text.substr(0, p);
        break;
    }
    text = text.substr(p);
    // Separators count only outside comments and quotes, so the comma in a quoted "Doe, John" does
    // not split the item.
    p = FindFirst(depth > 0 ? ListCommentSet : quoted ? QuotedSet : ListSet, text);
  }
  // The last item has no separator after it; a blank rest, as after a trailing comma, adds
  // nothing.
  if (Trim(piece).empty() && Trim(text).empty()) return;
  piece += text;
  addPiece(piece);
}

namespace {

// Text after the closing angle bracket other than blanks and a comment, which the parser
// would drop without a word.
bool TextAfterBracket(std::string_view text) {
  const size_t close = text.rfind('>');
  if (close == std::string_view::npos) return false;
  const std::string_view after = StripBlanks(text.substr(close + 1));
  return !after.empty() && after.front() != '(';
}

}  // namespace

bool ReadSingleAddress(const std::string& text, TPsEMailAddressItem& item) {
  TPsEMailAddressList list;
  list.AddressesFromText(text);
  if (list.Count() != 1 || list[0].Address.empty() || TextAfterBracket(text)) return false;
  // The whole text read as one item must give the same: a group name or a separator the
  // list reading drops would otherwise pass unseen.
  TPsEMailAddressItem whole;
  whole.SetText(text);
  if (whole.Address != list[0].Address || whole.Name != list[0].Name) return false;
  item.Assign(list[0]);
  return true;
}
