// The buffered line connection: LF-terminated lines read out of the received bytes,
// writes that are on the wire before they return, the peer's close noticed and reported
// once, and the numbered command/reply exchange on top.
#pragma once

#include "PsBuffers.h"
#include "PsComponent.h"
#include "PsRFCReply.h"
#include "PsStreams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TPsIOHandler;

// Time-out markers of the reads: the connection's ReadTimeout, or no limit.
inline constexpr int32_t UseReadTimeout = -1;
inline constexpr int32_t WaitForever = -2;

enum TPsMaxLineAction : uint8_t { maException, maSplit };

using TPsNotifyEvent = std::function<void(TPsComponent* Sender)>;

class TPsTCPConnection : public TPsComponent {
public:
  static constexpr int32_t DefaultMaxLineLength = 16384;
  static constexpr int32_t DefaultBufferSize = 32768;

  TPsTCPConnection();
  // Drops the socket (no report, no event) and frees an owned I/O handler.
  ~TPsTCPConnection() override;

  // --- published settings
  bool ASCIIFilter = false;  // clear bit 7 of every received byte
  TPsMaxLineAction MaxLineAction = maException;
  int32_t MaxLineLength = DefaultMaxLineLength;  // 0: no limit
  int32_t ReadTimeout = 0;                       // ms; 0: no limit
  int32_t RecvBufferSize = DefaultBufferSize;    // bytes asked of one receive
  int32_t SendBufferSize = DefaultBufferSize;    // chunk size of WriteFromStream
  TPsNotifyEvent OnDisconnected;

  // --- the I/O handler
  TPsIOHandler* IOHandler() const { return Handler; }
  // Uses a handler owned elsewhere (it must outlive its use or be destroyed first, which
  // makes the connection forget it); frees the current one first when owned.
  void SetIOHandler(TPsIOHandler* handler);
  // Takes the handler over: CloseConnection and the destructor free it.
  void SetIOHandler(std::unique_ptr<TPsIOHandler> handler);
  bool OwnsIOHandler() const { return OwnedHandler != nullptr; }

  bool PeerClosed() const { return IsPeerClosed; }
  TPsManagedBuffer& PendingInput() { return Pending; }
  TPsRFCReply& LastReply() { return Reply; }

  // --- state
  virtual void DoOnDisconnected();
  // Empties the pending input and clears PeerClosed.
  virtual void ResetReadState();
  // After a transfer of no bytes: drops the socket, reports "Disconnected." and raises
  // OnDisconnected, once. With raiseIfClosed, a gone connection throws
  // EPsConnClosedGracefully when nothing is pending (or ignorePending).
  virtual void CheckPeerClosed(bool raiseIfClosed, bool ignorePending);
  // Whether the handler has an open socket, after tidying up a peer close.
  virtual bool IsConnected();
  // Reports "Disconnecting.", drops the socket, frees an owned handler, raises
  // OnDisconnected and reports "Disconnected.", also when no socket was open.
  virtual void CloseConnection();
  // Sets PeerClosed and shuts the socket; no report, no event.
  virtual void DropSocket();

  // --- reading
  // Receives once into the pending input: bytes received, 0 (connection gone) or -1
  // (time-out without raising). timeout may be UseReadTimeout or WaitForever.
  virtual int32_t PullFromSocket(bool raiseIfClosed, int32_t timeout, bool raiseOnTimeout);
  // The next line without its LF and one CR before it. Over MaxLineLength: throws
  // EPsReadLnMaxLineLengthExceeded, or with maSplit returns the first MaxLineLength bytes.
  // Returns the empty string when the peer closed after a partial line.
  virtual std::string ReadLine();
  // The first of at most attempts lines that is not blank, trimmed at both ends.
  std::string ReadNonEmptyLine(int32_t attempts);
  // Fills buffer with exactly count bytes.
  void ReadExactBytes(void* buffer, int32_t count);

  // --- writing (every write is on the wire before it returns)
  void WriteBytes(const void* buffer, int32_t count);
  virtual void WriteText(const std::string& text);
  // The text and CR LF in one block.
  virtual void WriteLine(const std::string& text);
  // WriteLine with Nagle's algorithm off for this write: the line, and what waits in the
  // socket before it, leave at once instead of waiting for the peer's (delayed)
  // acknowledgement of the data before them. For the last line of a transfer.
  void WriteLineAtOnce(const std::string& text);
  void WriteLines(const std::vector<std::string>& lines, bool withCount);
  // The value as 4 bytes in network byte order.
  void WriteCount(int32_t value);
  // count bytes (0: up to the end) from the stream's position, or from its start.
  virtual void WriteFromStream(TPsStream& stream, bool fromStart, int32_t count, bool withCount);

  // --- command and reply
  // Writes the line and reads the reply; throws EPsProtocolReplyError unless the code
  // is accepted (an empty list accepts any).
  virtual int16_t SendCommand(const std::string& line, const std::vector<int16_t>& accepted);
  // The single-code form: -1 accepts any reply.
  int16_t SendCommand(const std::string& line, int16_t accepted);
  // Reads one reply (continuation lines have "-" after the code) into LastReply.
  virtual int16_t ReceiveReply(const std::vector<int16_t>& accepted);
  virtual int16_t CheckReplyCode(int16_t code, const std::vector<int16_t>& accepted);
  // Throws EPsProtocolReplyError with LastReply's code and text lines, each + CR LF.
  [[noreturn]] virtual void RaiseReplyError();

private:
  friend class TPsIOHandler;
  void ForgetIOHandler(TPsIOHandler* handler);
  void ReleaseIOHandler();
  // CheckPeerClosed's answer: whether the connection is gone.
  bool TidyPeerClose();
  void RaiseOverlongLine();

  bool IsPeerClosed = false;
  TPsManagedBuffer Pending;
  TPsIOHandler* Handler = nullptr;
  std::unique_ptr<TPsIOHandler> OwnedHandler;
  TPsRFCReply Reply;
  TPsSimpleBuffer ReceiveChunk;
};

// A stream over a connection (not owned): reads take exactly the bytes asked for,
// writes go out at once; it has no position and no size.
class TPsTCPStream : public TPsStream {
public:
  explicit TPsTCPStream(TPsTCPConnection& connection) : Connection(connection) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t, TPsSeekOrigin) override { return -1; }
  TPsTCPConnection& GetConnection() { return Connection; }

private:
  TPsTCPConnection& Connection;
};
