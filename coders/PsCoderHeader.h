// Encoded header words (RFC 2047), the header forms of addresses and address lists, the
// default header charset from the thread locale, and Shift_JIS to ISO-2022-JP conversion.
#pragma once

#include "PsThreadLocale.h"

#include <cstdint>
#include <string>

class TPsEMailAddressItem;
class TPsEMailAddressList;

// Header transfer kind; only iso2022jp changes the behaviour (text is converted first).
enum TTransfer : uint8_t { bit7, bit8, iso2022jp };

// The specials used for display names: a word holding one of them is encoded as well.
inline const std::string AddressSpecials = "\"(),.:;<>@[\\]";

// Replaces every run of words that needs encoding (bytes 0 to 31, 127 to 255 or one of
// specials) by encoded words "=?charset?letter?text?=" of at most 75 characters, joined by
// CR LF TAB. letter 'Q' or 'q' selects the Q form, '8' no encoding at all, anything else
// Base64. White space before a run and before a following plain word stays plain.
std::string EncodeHeaderText(const std::string& value, const std::string& specials, char letter, TTransfer kind,
                             const std::string& charset);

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
