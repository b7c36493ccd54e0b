#include "PsMessage.h"

#include "PsAnsiText.h"
#include "PsException.h"
#include "PsMessageTexts.h"
#include "PsStagedSource.h"

#include <stdexcept>

// ---- Parts --------------------------------------------------------------------------

TPsMessagePart::TPsMessagePart(TPsMessageParts& collection) : Owner(collection) {
  throw EPsCanNotCreateMessagePart(MessageText(TPsMessageText::CanNotCreateMessagePart));
}

void TPsAttachment::EncodeAttachment(TPsStream& stream) {
  std::unique_ptr<TPsMessageEncoder> encoder = Collection().EncoderInfo().NewEncoder();
  encoder->Filename = AttachmentName;
  if (!StagedSource) return encoder->WriteEncodedFile(SourcePath, stream);
  TPsStagedSource staged(*StagedSource, StagedSize);
  encoder->WriteEncoded(staged, stream);
}

int64_t TPsAttachment::EncodedSizeBound() {
  std::unique_ptr<TPsMessageEncoder> encoder = Collection().EncoderInfo().NewEncoder();
  encoder->Filename = AttachmentName;
  if (StagedSource) return encoder->EncodedSizeBound(StagedSize);
  TPsFileStream file(SourcePath, TPsFileMode::OpenRead);
  return encoder->EncodedSizeBound(file.Size());
}

TPsMessageParts::TPsMessageParts() { SetAttachmentEncoding("MIME"); }

void TPsMessageParts::Delete(int32_t index) {
  // Tested before the iterator is formed, because erasing outside the vector is undefined
  // behaviour. Later parts move down by one index.
  if (index < 0 || index >= Count()) throw std::out_of_range(MessageText(TPsMessageText::ListIndexOutOfBounds));
  Items.erase(Items.begin() + index);
}

void TPsMessageParts::RecountParts() {
  Attachments = 0;
  TextParts = 0;
  RelatedParts = 0;
  for (const std::unique_ptr<TPsMessagePart>& part : Items) {
    if (dynamic_cast<const TPsText*>(part.get()) != nullptr) {
      ++TextParts;
    } else if (dynamic_cast<const TPsAttachment*>(part.get()) != nullptr) {
      ++Attachments;
      // An attachment with a Content-ID is counted in both totals: one text part and two
      // attachments, one of them with a Content-ID, give 1, 2 and 1.
      if (!part->ExtraHeaders.HeaderValue("Content-ID").empty()) ++RelatedParts;
    }
  }
}

void TPsMessageParts::SetAttachmentEncoding(const std::string& name) {
  // The lookup can throw, so it comes before both assignments; Encoder and EncodingName then still
  // match.
  const TPsMessageEncoderInfo& info = TPsMessageEncoderList::LookupEncoder(name);
  Encoder = &info;
  EncodingName = name;
}

// ---- TPsMIMEBoundary ----------------------------------------------------------------

void TPsMIMEBoundary::Push(const std::string& boundary) {
  if (boundary.empty()) return;
  // Only the top is compared: pushing a, b, a leaves three entries. Pop and Clear do not reset
  // NewBoundary.
  if (!Stack.empty() && SameText(Stack.front(), boundary)) {
    NewBoundary = true;
    return;
  }
  Stack.insert(Stack.begin(), boundary);
}

void TPsMIMEBoundary::Pop() {
  if (!Stack.empty()) Stack.erase(Stack.begin());
}

// ---- TPsMessage ---------------------------------------------------------------------

TPsMessage::TPsMessage() {
  ResetMessage();
  EncodingValue = meMIME;  // the field only: AttachmentEncoding stays "MIME"
}

TPsMessage::~TPsMessage() = default;

void TPsMessage::SetEncoding(TPsMessageEncoding value) {
  EncodingValue = value;
  SetAttachmentEncoding(value == meUU ? "UUE" : "MIME");
}

void TPsMessage::SetUseNowForDate(bool value) {
  if (value) Date = 0;
}

void TPsMessage::FireInitializeIso(TTransfer& VTransferHeader, char& VHeaderEncoding, std::string& VCharSet) {
  if (OnInitializeISO) OnInitializeISO(VTransferHeader, VHeaderEncoding, VCharSet);
}

void TPsMessage::ResetMessage() {
  ClearHeaderFields();
  ClearBodyContent();
}

void TPsMessage::ClearHeaderFields() {
  CCList.Clear();
  BccList.Clear();
  Date = 0;
  From.SetText("");
  NewsGroups.Clear();
  Organization.clear();
  References.clear();
  ReplyTo.Clear();
  Subject.clear();
  MessageId.clear();
  ChosenBoundaries.Suffix.clear();
  Recipients.Clear();
  Priority = mpNormal;
  ReceiptRecipient.SetText("");
  ContentType.clear();
  CharSet.clear();
  ContentTransferEncoding.clear();
  ContentDisposition.clear();
  Sender.SetText("");
  RawHeaders.Clear();
  ExtraHeaders.Clear();
  BoundaryStack.Clear();
  SetUseNowForDate(true);
}

void TPsMessage::ClearBodyContent() {
  Parts.Clear();
  Body.Clear();
}

TPsAttachment& TPsMessage::AddAttachment(const std::string& path) {
  TPsAttachment& part = Parts.Add<TPsAttachment>();
  // Only the path is stored here. A file that cannot be opened shows up later, in
  // EncodeAttachment.
  part.SourcePath = path;
  part.AttachmentName = AnnouncedFileName(path);
  return part;
}

std::string AnnouncedFileName(const std::string& path) {
  // For "C:\docs\a.txt" the cut is at index 7, which leaves "a.txt"; a path that ends in a
  // separator gives an empty name.
  const size_t cut = path.find_last_of("/\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}
