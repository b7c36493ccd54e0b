#include "PsConnectionTexts.h"

const char* ConnectionText(TPsConnectionText id) {
  switch (id) {
    case TPsConnectionText::NotConnected: return "Not Connected";
    case TPsConnectionText::ReadTimeout: return "Read Timeout";
    case TPsConnectionText::MaxLineLengthExceeded: return "Max line length exceeded.";
    case TPsConnectionText::NoDataToRead: return "No data to read.";
    case TPsConnectionText::NotEnoughDataInBuffer: return "Not enough data in buffer.";
    case TPsConnectionText::AlreadyConnected: return "Already connected.";
    case TPsConnectionText::SocketClosed: return "Disconnected.";
    case TPsConnectionText::ConnectTimedOut: return "Connect timed out.";
    case TPsConnectionText::UnknownConnectFailure: return "Unknown connect failure.";
    case TPsConnectionText::CannotAllocateSocket: return "Cannot allocate socket.";
    case TPsConnectionText::CouldNotBindSocket: return "Could not bind socket. Address and port are already in use.";
    case TPsConnectionText::ReplyBeforeCommand: return "Reply before the command was sent: ";
    case TPsConnectionText::MalformedReplyLine: return "Malformed reply line: ";
    case TPsConnectionText::CannotCarryTls: return "this connection cannot carry TLS";
  }
  return "";
}
