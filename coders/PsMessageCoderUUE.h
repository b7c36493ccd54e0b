// The "UUE" and "XXE" attachment encoders: a begin line, lines of 45 bytes each, the
// zero-length line and "end".
#pragma once

#include "PsMessageCoder.h"

#include <memory>

class TPsEncoderUUEBase;

class TPsMessageEncoderUUEBase : public TPsMessageEncoder {
public:
  void WriteEncoded(TPsStream& source, TPsStream& destination) override;

protected:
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
