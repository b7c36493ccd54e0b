/*
 * Maps each message id to its fixed text; the literals have static storage, so a caller may keep
 * the pointer.
 */
#include "PsMessageTexts.h"

const char* MessageText(TPsMessageText id) {
  switch (id) {
    case TPsMessageText::EncodingText: return "Encoding text";
    case TPsMessageText::EncodingAttachment: return "Encoding attachment";
    case TPsMessageText::ListIndexOutOfBounds: return "List index out of bounds";
    case TPsMessageText::CanNotCreateMessagePart: return "TPsMessagePart can not be created.  Use descendant classes. ";
    case TPsMessageText::UUOnlyBodyAndAttachments: return "Invalid Encoding. UU only allows Body and Attachments";
    case TPsMessageText::TimeZoneUnavailable: return "Failed attempting to retrieve time zone information.";
    // "Ek dosya gönderim sırasında değişti." in code page 1254.
    case TPsMessageText::AttachmentChanged: return "Ek dosya g\xf6nderim s\xfdras\xfdnda de\xf0i\xfeti.";
  }
  // Reached only by a value outside the enumerators. Without a default label the compiler can warn
  // when a new one has no case.
  return "";
}
