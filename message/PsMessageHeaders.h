// Composition of a message's header block.
#pragma once

#include "PsHeaderList.h"

#include <memory>

class TPsMessage;

// The header block of message: RawHeaders first, then From, Subject, To, Cc, Newsgroups,
// the MIME entries, Sender, Reply-To, Organization, Disposition-Notification-To,
// References, Date, X-Priority and X-Library (each only when not empty), then
// ExtraHeaders as they stand. Recounts the parts and, for meMIME, updates the message's
// ContentType. Throws EPsMessageException for meUU with text or related parts, and
// EPsFailedToRetreiveTimeZoneInfo when the zone cannot be read.
std::unique_ptr<TPsHeaderList> ComposeHeaders(TPsMessage& message);
