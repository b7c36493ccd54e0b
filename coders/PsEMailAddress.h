// E-mail address items and lists with their one-line text forms (the forms mail headers use:
// Name <local@domain>, "Quoted, Name" <local@domain>, local@domain (comment), ...).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One address: the address proper (without angle brackets) and a display name (without quotes).
class TPsEMailAddressItem {
public:
  std::string Address;
  std::string Name;

  // The text form: the address part alone, or the name (quoted when it holds characters
  // outside the atom set and the space) followed by a space and the address part.
  std::string Text() const;
  // Parses a text form into Address and Name (both replaced).
  // Throws EPsEmailParseError "@ Outside address" for an "@" after a bracketed address,
  // and EPsEmailJoinedDomain "Text after the domain of an address" when text follows an
  // unbracketed domain after a blank (it would be joined to it); what was parsed up to
  // there stays.
  void SetText(const std::string& value);
  void Assign(const TPsEMailAddressItem& source);
};

// An owned, ordered list of address items.
class TPsEMailAddressList {
public:
  // Appends a new empty item and returns it (valid until it is deleted or the list cleared).
  TPsEMailAddressItem& Add();
  int Count() const { return static_cast<int>(Items_.size()); }
  // Throws std::out_of_range for an index outside 0 to Count() - 1.
  TPsEMailAddressItem& Items(int index);
  const TPsEMailAddressItem& Items(int index) const;
  TPsEMailAddressItem& operator[](int index) { return Items(index); }
  const TPsEMailAddressItem& operator[](int index) const { return Items(index); }
  void Delete(int index);
  void Clear() { Items_.clear(); }

  // Clears the list and appends one item per address of text; addresses are separated by
  // commas or semicolons outside quoted strings and comments, and a group's display name
  // (the text before ":") is dropped. Throws what an item's SetText throws; the items
  // appended before stay in the list, and so does the item being parsed.
  void AddressesFromText(const std::string& text);

private:
  std::vector<std::unique_ptr<TPsEMailAddressItem>> Items_;
};

// Reads a sender text as one item of a recipient list is read ("Name <local@domain>",
// "local@domain", ...) into item. Returns false, leaving item unchanged, when the text
// names no address or more than one, or holds anything else: a group name, a separator,
// text after the closing bracket. Throws what AddressesFromText throws.
bool ReadSingleAddress(const std::string& text, TPsEMailAddressItem& item);

// True when text holds a control character: a byte below 0x20 other than TAB, or DEL. An
// address text holding one is refused: a line break in it would end the command it goes
// into and start another.
bool HoldsControlCharacter(std::string_view text);

// The smallest 1-based position in text of any character of chars; 0 when none occurs.
int FirstCharPos(const std::string& chars, const std::string& text);
// The 1-based position of the first character of text that is not in chars; 0 when every
// character is in chars or text is empty; 1 when chars is empty.
int FirstOtherCharPos(const std::string& chars, const std::string& text);
// Removes characters of chars from the start of text, then from its end.
std::string TrimChars(const std::string& chars, const std::string& text);
// The address part of an item's text form ("<>" for a name without an address).
std::string FormatAddressPart(const TPsEMailAddressItem& item);
