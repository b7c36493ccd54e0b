// The message as a file (.eml): exactly the bytes the message writer puts after DATA,
// without the extra "." the dot rule puts in front of a line that begins with ".".
#pragma once

#include "PsComponent.h"
#include "PsStreams.h"

class TPsMessage;

// Writes message into target through the message writer; onStatus receives the writer's
// status reports ("Encoding text", "Encoding attachment"). Passes on every error of the
// composition, an attachment file or target.
void WriteMessageFile(TPsMessage& message, TPsStream& target, const TPsStatusEvent& onStatus);

// The size of the message file WriteMessageFile would write (RFC 1870 3: the message
// without the dot rule's extra dots and without the end mark), computed without reading an
// attachment: everything but the attachments' encoded content is composed and counted, and
// each attachment adds its encoder's bound (exact for "MIME", at most one line more for
// "UUE" and "XXE"). The Date line is composed again when the message is sent: the size
// holds a margin for it. Throws an attachment file's open error, or the composition's.
int64_t MessageFileSizeBound(TPsMessage& message);
