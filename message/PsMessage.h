// The message model: one Internet mail message before it is written onto the wire, with
// its header fields, body lines and parts (attachments and alternative text bodies).
#pragma once

#include "PsComponent.h"
#include "PsCoderHeader.h"
#include "PsEMailAddress.h"
#include "PsHeaderList.h"
#include "PsInternetDate.h"
#include "PsMessageCoder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TPsMessage;
class TPsMessageParts;
class TPsStream;

enum TPsMessageEncoding : uint8_t { meMIME, meUU };
enum TPsMessagePriority : uint8_t { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };

// May change the header-encoding settings of one composition.
using TPsInitializeIsoEvent =
    std::function<void(TTransfer& VTransferHeader, char& VHeaderEncoding, std::string& VCharSet)>;

// One part of a message. Only its descendants can be created; creating the base class
// itself throws EPsCanNotCreateMessagePart.
class TPsMessagePart {
public:
  // Always throws EPsCanNotCreateMessagePart (the base class is abstract).
  explicit TPsMessagePart(TPsMessageParts& collection);
  virtual ~TPsMessagePart() = default;
  TPsMessagePart(const TPsMessagePart&) = delete;
  TPsMessagePart& operator=(const TPsMessagePart&) = delete;

  TPsHeaderList PartHeaders;
  TPsHeaderList ExtraHeaders;

  // The "Content-Type" / "Content-Transfer-Encoding" entries of PartHeaders: reading
  // gives the unfolded value (empty when missing), writing empty removes the entry.
  std::string ContentType() const { return PartHeaders.HeaderValue("Content-Type"); }
  void SetContentType(const std::string& value) { PartHeaders.SetHeader("Content-Type", value); }
  std::string ContentTransfer() const { return PartHeaders.HeaderValue("Content-Transfer-Encoding"); }
  void SetContentTransfer(const std::string& value) { PartHeaders.SetHeader("Content-Transfer-Encoding", value); }

  TPsMessageParts& Collection() const { return Owner; }

protected:
  struct TDescendantKey {};
  TPsMessagePart(TPsMessageParts& collection, TDescendantKey) : Owner(collection) {}

private:
  TPsMessageParts& Owner;
};

// One attached file.
class TPsAttachment : public TPsMessagePart {
public:
  explicit TPsAttachment(TPsMessageParts& collection) : TPsMessagePart(collection, TDescendantKey{}) {}

  std::string SourcePath;      // the stored file whose bytes are sent
  std::string AttachmentName;  // the file name announced in the part headers
  // The staged copy, open since it was written: when set, its StagedSize bytes are sent
  // from it and SourcePath is not opened.
  std::shared_ptr<TPsStream> StagedSource;
  int64_t StagedSize = 0;

  std::string ContentDisposition() const { return PartHeaders.HeaderValue("Content-Disposition"); }
  void SetContentDisposition(const std::string& value) { PartHeaders.SetHeader("Content-Disposition", value); }

  // Writes the encoded form of the staged copy (or else of the file at SourcePath) onto
  // stream with the collection's attachment encoder. Throws EPsAttachmentChanged when the
  // staged copy changed size, the file's open or read error, or the stream's write error.
  void EncodeAttachment(TPsStream& stream);
  // What EncodeAttachment writes, or more (the encoder's bound), from the staged size or
  // the file's size. Throws the file's open error.
  int64_t EncodedSizeBound();
};

// One alternative text body.
class TPsText : public TPsMessagePart {
public:
  explicit TPsText(TPsMessageParts& collection) : TPsMessagePart(collection, TDescendantKey{}) {}
  TPsText(TPsMessageParts& collection, const TPsStringList& lines)
      : TPsMessagePart(collection, TDescendantKey{}), TextBody(lines) {}

  TPsStringList TextBody;
};

// The owned, ordered parts of a message, the attachment encoding they use and the part
// counters that RecountParts refreshes.
class TPsMessageParts {
public:
  // Selects the attachment encoding "MIME".
  TPsMessageParts();
  TPsMessageParts(const TPsMessageParts&) = delete;
  TPsMessageParts& operator=(const TPsMessageParts&) = delete;

  // Creates a part of class T at the end of the collection and returns it (valid until
  // it is deleted or the collection cleared). Nothing is added when creation throws.
  template <class T, class... Args>
  T& Add(Args&&... args) {
    auto part = std::make_unique<T>(*this, std::forward<Args>(args)...);
    T& result = *part;
    Items.push_back(std::move(part));
    return result;
  }

  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  // Throws std::out_of_range for an index outside 0 to Count() - 1.
  TPsMessagePart& operator[](int32_t index) const { return *Items.at(static_cast<size_t>(index)); }
  void Delete(int32_t index);
  void Clear() { Items.clear(); }

  // Counts text parts, attachments and attachments with a "Content-ID" extra header.
  void RecountParts();
  int32_t AttachmentTotal() const { return Attachments; }
  int32_t TextPartTotal() const { return TextParts; }
  int32_t RelatedPartTotal() const { return RelatedParts; }

  const std::string& AttachmentEncoding() const { return EncodingName; }
  // Throws the registry's error for an unknown name; the previous choice then stays.
  void SetAttachmentEncoding(const std::string& name);
  const TPsMessageEncoderInfo& EncoderInfo() const { return *Encoder; }

private:
  std::vector<std::unique_ptr<TPsMessagePart>> Items;
  std::string EncodingName;
  const TPsMessageEncoderInfo* Encoder = nullptr;
  int32_t Attachments = 0;
  int32_t TextParts = 0;
  int32_t RelatedParts = 0;
};

// A stack of MIME boundaries (top at index 0), used when a received message is taken
// apart; the sending side only empties it.
class TPsMIMEBoundary {
public:
  // Puts boundary on top unless it is empty or equals the top (then only NewBoundary is set).
  void Push(const std::string& boundary);
  void Pop();
  // The top boundary; empty when the stack is empty.
  std::string Boundary() const { return Stack.empty() ? std::string() : Stack.front(); }
  int32_t Count() const { return static_cast<int32_t>(Stack.size()); }
  void Clear() { Stack.clear(); }
  bool NewBoundary = false;

private:
  std::vector<std::string> Stack;
};

class TPsMessage : public TPsBaseComponent, public TPsMessageLayout {
public:
  TPsMessage();
  ~TPsMessage() override;

  TPsStringList Body;
  TPsEMailAddressList Recipients;
  TPsEMailAddressList BccList;  // envelope only; never written into the header block
  TPsEMailAddressList CCList;
  TPsMessageParts Parts;
  TPsStringList NewsGroups;
  TPsHeaderList RawHeaders;  // the lines the composed header block starts from
  TPsEMailAddressItem From;
  TPsEMailAddressList ReplyTo;
  TPsEMailAddressItem Sender;
  TPsHeaderList ExtraHeaders;  // appended at the end of the header block as they stand
  TPsEMailAddressItem ReceiptRecipient;
  TPsMIMEBoundary BoundaryStack;

  std::string CharSet;
  std::string ContentType;
  std::string ContentTransferEncoding;
  std::string ContentDisposition;  // held and cleared; never written
  TPsDateTime Date = 0;            // zero: the current local time at composition
  bool NoEncode = false;           // write RawHeaders and Body as they stand
  bool NoDecode = false;
  std::string Organization;
  TPsMessagePriority Priority = mpNormal;
  std::string References;
  std::string Subject;
  // "UNIQUE@DOMAIN" of the "Message-ID" header (written in angle brackets); empty writes
  // none. The SMTP session fills an empty one before it sends (NewMessageId).
  std::string MessageId;

  TPsInitializeIsoEvent OnInitializeISO;

  TPsMessageEncoding Encoding() const { return EncodingValue; }
  // Also selects the attachment encoding: "MIME" for meMIME, "UUE" for meUU.
  void SetEncoding(TPsMessageEncoding value);
  const std::string& AttachmentEncoding() const { return Parts.AttachmentEncoding(); }
  void SetAttachmentEncoding(const std::string& name) { Parts.SetAttachmentEncoding(name); }
  bool UseNowForDate() const { return Date == 0; }
  // True sets Date to zero; False leaves Date as it is.
  void SetUseNowForDate(bool value);

  // Raises OnInitializeISO with the three settings when a handler is assigned.
  virtual void FireInitializeIso(TTransfer& VTransferHeader, char& VHeaderEncoding, std::string& VCharSet);
  // Clears every header field, then every part and the body; keeps Encoding,
  // AttachmentEncoding, NoEncode, NoDecode and OnInitializeISO.
  virtual void ResetMessage();

  // Appends an attachment part for the file at path, announced under the part of path
  // after its last "/", "\" or ":".
  TPsAttachment& AddAttachment(const std::string& path);

  // The layout the attachment encoder registry reads and sets.
  int32_t AttachmentTotal() const override { return Parts.AttachmentTotal(); }
  int32_t TextPartTotal() const override { return Parts.TextPartTotal(); }
  int32_t RelatedPartTotal() const override { return Parts.RelatedPartTotal(); }
  const TPsMimeBoundaries& Boundaries() const override { return ChosenBoundaries; }
  void SetContentType(const std::string& value) override { ContentType = value; }

  // The boundaries the header composition chose for this message's text; the body uses
  // the same ones.
  TPsMimeBoundaries ChosenBoundaries;

protected:
  void ClearHeaderFields();
  void ClearBodyContent();

private:
  TPsMessageEncoding EncodingValue = meMIME;
};

// The part of a path after its last "/", "\" or ":" (the whole path when it has none).
std::string AnnouncedFileName(const std::string& path);
