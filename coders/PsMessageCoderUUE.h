// The "UUE" and "XXE" attachment encoders: a begin line, lines of 45 bytes each, the
// zero-length line and "end".
#pragma once

#include "PsMessageCoder.h"

#include <memory>
#include <string>

class TPsEncoderUUEBase;

class TPsMessageEncoderUUEBase : public TPsMessageEncoder {
public:
  void WriteEncoded(TPsStream& source, TPsStream& destination) override;
  // Every line counted as a full one (the last is often shorter): a bound, not exact.
  int64_t EncodedSizeBound(int64_t sourceSize) const override;

protected:
  std::string BeginLine() const;
  // The line encoder of the kind.
  virtual std::unique_ptr<TPsEncoderUUEBase> NewLineEncoder() const = 0;
};

class TPsMessageEncoderUUE : public TPsMessageEncoderUUEBase {
protected:
  std::unique_ptr<TPsEncoderUUEBase> NewLineEncoder() const override;
};

class TPsMessageEncoderXXE : public TPsMessageEncoderUUEBase {
protected:
  std::unique_ptr<TPsEncoderUUEBase> NewLineEncoder() const override;
};

class TPsMessageEncoderInfoUUE : public TPsMessageEncoderInfoOf<TPsMessageEncoderUUE> {};
class TPsMessageEncoderInfoXXE : public TPsMessageEncoderInfoOf<TPsMessageEncoderXXE> {};
