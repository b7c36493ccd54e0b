// Composition of a message's header block, and the decisions it shares with the body
// writer: the header-encoding settings and the form of a text.
#pragma once

#include "PsCoderHeader.h"
#include "PsHeaderList.h"

#include <memory>
#include <string>

class TPsMessage;

// The header-encoding settings of one composition.
struct TPsIsoSettings {
  TTransfer Transfer = bit8;
  char Letter = 'B';
  std::string CharSet;
  // The message's texts are UTF-8 and go out converted to code page 1254.
  bool FromUtf8ToCodePage = false;
};

// The thread locale's settings as the message's OnInitializeISO handler changes them,
// then the charset decision for a message whose texts are UTF-8: that is a message
// whose charset is "utf-8" or one of code page 1254 ("iso-8859-9", "windows-1254").
// There, when every text (subject, organization, display names, body and text parts)
// fits code page 1254, the texts go out in it under the charset chosen; otherwise the
// charset becomes "utf-8". Texts of other charsets are bytes of that charset and go out
// as they stand. Throws EPsMessageException when a text of a UTF-8 message is not
// valid UTF-8.
TPsIsoSettings IsoSettingsOf(TPsMessage& message);

// The bytes of a text of the message in the charset of iso.
std::string WireText(const TPsIsoSettings& iso, const std::string& text);

// True for the charsets whose message texts are UTF-8 inside (see IsoSettingsOf).
bool HoldsUtf8Texts(const std::string& charset);

// How a text goes out: as it stands, or quoted-printable under a charset label.
struct TPsTextForm {
  bool QuotedPrintable = false;
  std::string CharSet;  // the label for the declared charset (CharsetLabelFor)
};

// Quoted-printable when a line holds a byte of 0x80 or above or is longer than 998 bytes;
// never for the iso2022jp transfer kind, whose lines go out converted to 7 bits.
TPsTextForm TextFormOf(const TPsStringList& lines, const TPsIsoSettings& iso);

// The form of the Body of a message without parts: TextFormOf for meMIME when the message
// sets no content type or transfer encoding of its own; as it stands otherwise.
TPsTextForm PlainBodyForm(const TPsMessage& message, const TPsIsoSettings& iso);

// A content type with its charset parameter in the header layout: the type, ";", CR LF
// TAB, then charset="..." (the parameter alone for an empty type).
std::string WithCharset(const std::string& type, const std::string& charset);

// The header block of message: RawHeaders first, then From, Subject, To, Cc, Newsgroups,
// the MIME entries, Sender, Reply-To, Organization, Disposition-Notification-To,
// References, Date, Message-ID, X-Priority and X-Library (each only when not empty), then
// ExtraHeaders as they stand. Recounts the parts, chooses the boundaries and, for meMIME,
// updates the message's ContentType. A plain meMIME body whose text form is
// quoted-printable is declared by "Content-Type" text/plain with its charset,
// "MIME-Version" and "Content-Transfer-Encoding". Throws EPsMessageException for meUU with
// text or related parts, and EPsFailedToRetreiveTimeZoneInfo when the zone cannot be read.
std::unique_ptr<TPsHeaderList> ComposeHeaders(TPsMessage& message);
