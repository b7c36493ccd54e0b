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
