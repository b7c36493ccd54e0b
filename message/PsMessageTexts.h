// The status and failure texts of the message layer, each spelled once: the writer's
// status texts and the failures of the message model, header generation and dates.
#pragma once

#include <cstdint>

enum class TPsMessageText : uint8_t {
  EncodingText,
  EncodingAttachment,
  ListIndexOutOfBounds,
  CanNotCreateMessagePart,
  UUOnlyBodyAndAttachments,
  TimeZoneUnavailable,
  AttachmentChanged,
  TextNotUtf8,
};

const char* MessageText(TPsMessageText id);
