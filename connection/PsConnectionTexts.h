// The failure texts of the connection layer, each spelled once: buffers, the line
// connection, the socket handle, the I/O handler and the client's connect.
#pragma once

#include <cstdint>

enum class TPsConnectionText : uint8_t {
  NotConnected,
  ReadTimeout,
  MaxLineLengthExceeded,
  NoDataToRead,
  NotEnoughDataInBuffer,
  AlreadyConnected,
  SocketClosed,
  ConnectTimedOut,
  UnknownConnectFailure,
  CannotAllocateSocket,
  CouldNotBindSocket,
  ReplyBeforeCommand,
  MalformedReplyLine,
  CannotCarryTls,
};

const char* ConnectionText(TPsConnectionText id);
