// The exception family of the network and message classes. Every failure carries the
// message text the user finally reads after "HATA VAR:".
#pragma once

#include "PsBaseTexts.h"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

// Root of the family; derives from the general exception class that the send command catches.
class EPsException : public std::runtime_error {
public:
  explicit EPsException(const std::string& message) : std::runtime_error(message), Text(message) {}
  // The whole message; what() ends at a NUL byte that a server's text may hold.
  const std::string& Message() const { return Text; }

private:
  std::string Text;
};

// The whole message of any failure: EPsException's Message(), else what().
inline std::string FailureMessage(const std::exception& failure) {
  if (const auto* ps = dynamic_cast<const EPsException*>(&failure)) return ps->Message();
  return failure.what();
}

#define PS_DECLARE_EXCEPTION(NAME, BASE)     \
  class NAME : public BASE {                 \
  public:                                    \
    using BASE::BASE;                        \
  }

PS_DECLARE_EXCEPTION(EPsSilentException, EPsException);
// The peer has closed the connection; always the same text.
class EPsConnClosedGracefully : public EPsSilentException {
public:
  EPsConnClosedGracefully() : EPsSilentException(BaseText(TPsBaseText::ConnClosedGracefully)) {}
};

PS_DECLARE_EXCEPTION(EPsAlreadyConnected, EPsException);
PS_DECLARE_EXCEPTION(EPsClosedSocket, EPsException);
PS_DECLARE_EXCEPTION(EPsConnectTimeout, EPsException);
PS_DECLARE_EXCEPTION(EPsConnectException, EPsException);
PS_DECLARE_EXCEPTION(EPsInvalidSocket, EPsException);
PS_DECLARE_EXCEPTION(EPsWS2StubError, EPsException);
PS_DECLARE_EXCEPTION(EPsReadTimeout, EPsException);
PS_DECLARE_EXCEPTION(EPsReadLnMaxLineLengthExceeded, EPsException);
// A write that the peer did not take within the connection's WriteTimeout.
class EPsWriteTimeout : public EPsException {
public:
  EPsWriteTimeout() : EPsException(BaseText(TPsBaseText::WriteTimeout)) {}
};
// A reply of more lines or bytes than a connection keeps.
class EPsReplyTooLong : public EPsException {
public:
  EPsReplyTooLong() : EPsException(BaseText(TPsBaseText::ReplyTooLong)) {}
};

// Another thread cancelled the operation (its wake-up was signalled); always the same text.
class EPsCancelled : public EPsException {
public:
  EPsCancelled() : EPsException(BaseText(TPsBaseText::Cancelled)) {}
};

PS_DECLARE_EXCEPTION(EPsStackError, EPsException);
PS_DECLARE_EXCEPTION(EPsStackInitializationFailed, EPsStackError);

PS_DECLARE_EXCEPTION(EPsSocketHandleError, EPsException);
PS_DECLARE_EXCEPTION(EPsCouldNotBindSocket, EPsSocketHandleError);

PS_DECLARE_EXCEPTION(EPsTCPConnectionError, EPsException);
PS_DECLARE_EXCEPTION(EPsNotConnected, EPsTCPConnectionError);
PS_DECLARE_EXCEPTION(EPsNotEnoughDataInBuffer, EPsTCPConnectionError);
PS_DECLARE_EXCEPTION(EPsNoDataToRead, EPsTCPConnectionError);

PS_DECLARE_EXCEPTION(EPsEmailParseError, EPsException);
// Text after an unbracketed domain, which would be joined to it.
PS_DECLARE_EXCEPTION(EPsEmailJoinedDomain, EPsEmailParseError);
PS_DECLARE_EXCEPTION(EPsMessageException, EPsException);
PS_DECLARE_EXCEPTION(EPsCanNotCreateMessagePart, EPsMessageException);
PS_DECLARE_EXCEPTION(EPsFailedToRetreiveTimeZoneInfo, EPsException);

// A socket call failed; SocketErrorCode is the Windows Sockets number of the failure.
class EPsSocketError : public EPsException {
public:
  EPsSocketError(int32_t code, const std::string& message) : EPsException(message), SocketErrorCode(code) {}
  int32_t SocketErrorCode;
};

// The server refused a command; the message is the reply's text lines, each followed by CR LF.
class EPsProtocolReplyError : public EPsException {
public:
  EPsProtocolReplyError(int32_t code, const std::string& message) : EPsException(message), ReplyCode(code) {}
  int32_t ReplyCode;
};
