#include "PsMessageCoder.h"

#include "PsCoderTexts.h"
#include "PsException.h"
#include "PsMessageCoderMIME.h"
#include "PsMessageCoderUUE.h"
#include "PsStreams.h"
#include "PsText.h"

void TPsMessageEncoder::WriteEncodedFile(const std::string& path, TPsStream& destination) {
  TPsFileStream file(path, TPsFileMode::OpenRead);
  WriteEncoded(file, destination);
}

void TPsMessageEncoderInfo::SetupMessageHeaders(TPsMessageLayout&) const {}

// The built-in kinds are registered here rather than by static initialisers of their own
// files, which a static library would drop when nothing else references them.
TPsMessageEncoderList::TPsMessageEncoderList() {
  Infos.emplace_back("MIME", std::make_unique<TPsMessageEncoderInfoMIME>());
  Infos.emplace_back("UUE", std::make_unique<TPsMessageEncoderInfoUUE>());
  Infos.emplace_back("XXE", std::make_unique<TPsMessageEncoderInfoXXE>());
}

TPsMessageEncoderList& TPsMessageEncoderList::Instance() {
  static TPsMessageEncoderList registry;
  return registry;
}

void TPsMessageEncoderList::AddEncoderInfo(const std::string& name, std::unique_ptr<TPsMessageEncoderInfo> info) {
  if (!info) return;
  Instance().Infos.emplace_back(name, std::move(info));
}

const TPsMessageEncoderInfo& TPsMessageEncoderList::LookupEncoder(const std::string& name) {
  for (const auto& [registered, info] : Instance().Infos) {
    if (PsText::SameTextAscii(registered, name)) return *info;
  }
  throw EPsException(CoderText(TPsCoderText::EncoderNotFound) + name);
}

// Every name is available before the first message exists.
namespace {
[[maybe_unused]] const bool BuiltInsRegistered = (TPsMessageEncoderList::LookupEncoder("MIME"), true);
}  // namespace
