/*
 * Turns a text id into its fixed wording through one switch; the strings are literals, so the
 * returned pointer stays valid for the whole run and must not be freed.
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
    case TPsMessageText::AttachmentChanged: return "Ek dosya gönderim sırasında değişti.";
    case TPsMessageText::TextNotUtf8: return "A text of the message is not valid UTF-8; nothing was sent.";
  }
  // Reached only for a value outside the enumerators; the caller then gets an empty string, not
  // null.
  return "";
}
