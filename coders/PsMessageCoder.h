// Attachment encoders (a stored file written onto a stream as Base64 lines or as a UUE or
// XXE block) and the process-wide registry that finds an encoder kind by its name.
#pragma once

#include "PsComponent.h"
#include "PsMimeBoundary.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TPsStream;

// The part counts, boundaries and content type of a message, as an encoder info sets up
// its headers.
class TPsMessageLayout {
public:
  virtual ~TPsMessageLayout() = default;
  virtual int32_t AttachmentTotal() const = 0;
  virtual int32_t TextPartTotal() const = 0;
  virtual int32_t RelatedPartTotal() const = 0;
  virtual const TPsMimeBoundaries& Boundaries() const = 0;
  virtual void SetContentType(const std::string& value) = 0;
};

// Writes the encoded form of one attachment; created per attachment.
class TPsMessageEncoder : public TPsComponent {
public:
  std::string Filename;
  int32_t PermissionCode = 660;

  // Writes the encoded form of the whole source onto destination. Read and write errors
  // propagate after the lines already written.
  virtual void WriteEncoded(TPsStream& source, TPsStream& destination) = 0;
  // The bytes WriteEncoded writes for a source of sourceSize bytes, or more, never fewer
  // (the message size declared to the server before the upload, RFC 1870).
  virtual int64_t EncodedSizeBound(int64_t sourceSize) const = 0;

  // Opens the file for reading (sharing that denies nothing), writes it encoded and closes
  // it on every path. Throws EFOpenError naming the file when it cannot be opened; nothing
  // is written then.
  void WriteEncodedFile(const std::string& path, TPsStream& destination);
};

// One registered encoder kind: makes its attachment encoders and sets up the message's
// headers for them.
class TPsMessageEncoderInfo {
public:
  virtual ~TPsMessageEncoderInfo() = default;
  virtual std::unique_ptr<TPsMessageEncoder> NewEncoder() const = 0;
  // Nothing by default.
  virtual void SetupMessageHeaders(TPsMessageLayout& message) const;
};

// The info of the encoder class TEncoder.
template <class TEncoder>
class TPsMessageEncoderInfoOf : public TPsMessageEncoderInfo {
public:
  std::unique_ptr<TPsMessageEncoder> NewEncoder() const override { return std::make_unique<TEncoder>(); }
};

// The registry. It holds "MIME", "UUE" and "XXE" from its first use on; it is filled
// before other threads exist and only read afterwards.
class TPsMessageEncoderList {
public:
  // Appends the pair; the registry owns the info. The first pair of a name wins.
  static void AddEncoderInfo(const std::string& name, std::unique_ptr<TPsMessageEncoderInfo> info);
  // The info registered under name, compared without regard to case. Throws EPsException
  // "Message encoder not found: NAME" for a name that is not registered.
  static const TPsMessageEncoderInfo& LookupEncoder(const std::string& name);

private:
  TPsMessageEncoderList();
  static TPsMessageEncoderList& Instance();
  std::vector<std::pair<std::string, std::unique_ptr<TPsMessageEncoderInfo>>> Infos;
};
