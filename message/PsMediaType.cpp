#include "PsMediaType.h"

#include "PsText.h"

#include <array>
#include <string_view>
#include <utility>

namespace {

// The registered types (IANA media types) of the extensions readers open most often.
constexpr std::array<std::pair<std::string_view, std::string_view>, 30> MediaTypes{{
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"txt", "text/plain"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"xml", "application/xml"},
    {"json", "application/json"},
    {"zip", "application/zip"},
    {"gz", "application/gzip"},
    {"7z", "application/x-7z-compressed"},
    {"rar", "application/vnd.rar"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"odp", "application/vnd.oasis.opendocument.presentation"},
    {"rtf", "application/rtf"},
    // A saved message goes out in Base64 like every file, and message/rfc822 allows no
    // Base64 (RFC 2046 5.2.1): readers then parse the Base64 text as the inner message
    // and lose the file. As an opaque file it arrives whole and opens as a message.
    {"eml", "application/octet-stream"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"wav", "audio/wav"},
    {"htm", "text/html"},
}};

}  // namespace

std::string MediaTypeOfFileName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    const std::string extension = name.substr(dot + 1);
    for (const auto& [known, type] : MediaTypes) {
      if (PsText::SameTextAscii(extension, known)) return std::string(type);
    }
  }
  return "application/octet-stream";
}
