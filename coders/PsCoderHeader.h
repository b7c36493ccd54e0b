// Encoded header words (RFC 2047), the header forms of addresses and address lists, the
// default header charset from the thread locale, and Shift_JIS to ISO-2022-JP conversion.
#pragma once

#include "PsThreadLocale.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TPsEMailAddressItem;
class TPsEMailAddressList;

// Header transfer kind; only iso2022jp changes the behaviour (text is converted first).
enum TTransfer : uint8_t { bit7, bit8, iso2022jp };

// The specials used for display names: a word holding one of them is encoded as well.
inline const std::string AddressSpecials = "\"(),.:;<>@[\\]";

// Replaces every run of words that needs encoding (bytes 0 to 31, 127 to 255 or one of
// specials, or, when longWord is not 0, more than longWord bytes) by encoded words
// "=?charset?letter?text?=" of at most 75 characters, joined by CR LF TAB. letter 'Q' or
// 'q' selects the Q form, '8' no encoding at all, anything else Base64. White space before
// a run and before a following plain word stays plain. The charset is labelled by
// CharsetLabelFor. With charset "utf-8" no character is split between encoded words; a
// phrase (specials given) takes the shorter of the Q and B forms and ends its words after
// blanks of the text where it can; the first encoded word is kept within firstLineRoom
// columns of the value (0: no bound), so that it stays beside the header's name.
std::string EncodeHeaderText(const std::string& value, const std::string& specials, char letter, TTransfer kind,
                             const std::string& charset, size_t longWord = 0, size_t firstLineRoom = 0);

// The whole value as one run of encoded words (as EncodeHeaderText writes a run; bytes of
// specials are escaped in the Q form); empty for an empty value.
std::string EncodeWholeHeaderText(const std::string& value, const std::string& specials, char letter, TTransfer kind,
                                  const std::string& charset);

// The label under which text's code page bytes go out: "windows-1254" for the charset
// "iso-8859-9" when a byte in 0x80 to 0x9F occurs (there ISO 8859-9 has control
// characters, code page 1254 has the euro sign, typographic quotes and dashes); otherwise
// charset itself. Turkish letters are the same bytes in both.
std::string CharsetLabelFor(std::string_view text, const std::string& charset);

// An RFC 2231 extended parameter value: charset, two apostrophes and the bytes with every
// byte other than ASCII letters, digits and ! # $ & + - . ^ _ { | } ~ written as %XX
// (upper-case hex), the charset labelled by CharsetLabelFor.
std::string ExtendedParameterValue(std::string_view value, const std::string& charset);

// The RFC 2231 parameter attribute*=utf-8''... of a UTF-8 value (escaped as
// ExtendedParameterValue escapes). When indent, the parameter and a closing ";" would
// pass 78 columns, the value goes out in numbered sections attribute*0*=utf-8''...,
// attribute*1*=..., joined by ";", CR LF and indent (RFC 2231 section 3); no section
// ends inside a character. The first section comes without indent.
std::string Utf8ParameterSections(const std::string& attribute, std::string_view value, std::string_view indent);

// The header form of one address: the bare address without a name, else the name (encoded
// when it holds control or 8-bit bytes, else double-quoted) followed by " <address>".
std::string AddressToHeaderText(const TPsEMailAddressItem& item, char letter, TTransfer kind, const std::string& charset);

// The header forms of the list's items joined by ", " (empty for an empty list).
std::string AddressesToText(const TPsEMailAddressList& list, char letter, TTransfer kind, const std::string& charset);

// The settings for the thread locale read at program start.
void DefaultIsoSettings(TTransfer& kind, char& letter, std::string& charset);
// The settings for a given locale: kind bit8, then by primary language: Chinese
// sub-language 2 "GB2312", other Chinese "Big5", Japanese "ISO-2022-JP" with kind
// iso2022jp, Korean "EUC-KR" (all with letter 'B'); any other "ISO-8859-1" with letter 'Q'.
void DefaultIsoSettingsFor(TPsLocaleId locale, TTransfer& kind, char& letter, std::string& charset);

// Converts Shift_JIS (the Windows Japanese code page) to ISO-2022-JP (RFC 1468), with
// half-width katakana written as their full-width JIS X 0208 forms. Bytes that cannot be
// mapped are dropped.
std::string ShiftJisToIso2022Jp(const std::string& text);
