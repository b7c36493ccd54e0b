// The buffered line connection: LF-terminated lines read out of the received bytes,
// writes that are on the wire before they return, the peer's close noticed and reported
// once, and the numbered command/reply exchange on top.
#pragma once

#include "PsBuffers.h"
#include "PsComponent.h"
#include "PsDeadline.h"
#include "PsRFCReply.h"
#include "PsStreams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TPsIOHandler;

// Time-out marker of the reads: the connection's ReadTimeout (WaitForever, no limit, is
// the socket stack's).
inline constexpr int32_t UseReadTimeout = -1;

enum TPsMaxLineAction : uint8_t { maException, maSplit };

using TPsNotifyEvent = std::function<void(TPsComponent* Sender)>;

class TPsTCPConnection : public TPsComponent {
public:
  static constexpr int32_t DefaultMaxLineLength = 16384;
  static constexpr int32_t DefaultBufferSize = 32768;
  // The most a reply may hold; past either the connection is dropped (EPsReplyTooLong).
  static constexpr int32_t MaxReplyLines = 1000;
  static constexpr int64_t MaxReplyBytes = 64 * 1024;

  TPsTCPConnection();
  // Drops the socket (no report, no event) and frees an owned I/O handler.
  ~TPsTCPConnection() override;

  // --- published settings
  bool ASCIIFilter = false;  // clear bit 7 of every received byte
  TPsMaxLineAction MaxLineAction = maException;
  int32_t MaxLineLength = DefaultMaxLineLength;  // 0: no limit
  // ms; 0: no limit. The bound of one whole reply, line or exact read, not of each receive.
  int32_t ReadTimeout = 0;
  // ms; 0: no limit. The bound of one whole WriteBytes (a line, a block of the message).
  int32_t WriteTimeout = 0;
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
  // Every wait of the connection, now and through later handlers, ends at once with
  // EPsCancelled when cancel is signalled (nullptr: no cancel). It must outlive its use.
  void SetCancel(TPsWakeup* cancel);
  TPsWakeup* CancelSignal() const { return Cancel; }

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
  void ReadExactBytes(void* buffer, int64_t count);

  // --- writing (every write is on the wire before it returns). A write the peer does
  // not take within WriteTimeout drops the socket and throws EPsWriteTimeout.
  void WriteBytes(const void* buffer, int64_t count);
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
  virtual void WriteFromStream(TPsStream& stream, bool fromStart, int64_t count, bool withCount);

  // --- command and reply
  // Writes the line and reads the reply; throws EPsProtocolReplyError unless the code
  // is accepted (an empty list accepts any), and before writing when the peer has
  // already sent something (it cannot be this command's answer).
  virtual int16_t SendCommand(const std::string& line, const std::vector<int16_t>& accepted);
  // Writes the lines, each with CR LF, in one block, after the check of SendCommand that
  // nothing of the peer waits unread: a group of commands (RFC 2920) that leaves in one
  // segment. The caller then reads their replies one by one with ReceiveReply.
  void WriteCommandGroup(const std::vector<std::string>& lines);
  // The single-code form: -1 accepts any reply.
  int16_t SendCommand(const std::string& line, int16_t accepted);
  // SendCommand with the line written by WriteLineAtOnce: for the end of a transfer.
  int16_t SendCommandAtOnce(const std::string& line, const std::vector<int16_t>& accepted);
  // Reads one reply (continuation lines have "-" after the code) into LastReply, within
  // ReadTimeout for the whole reply. Blank lines are skipped; any other line must start
  // with three digits and a blank, a hyphen or its end, else the socket is dropped and
  // EPsProtocolReplyError quotes the line. More than MaxReplyLines lines or
  // MaxReplyBytes bytes: EPsReplyTooLong, the socket dropped.
  virtual int16_t ReceiveReply(const std::vector<int16_t>& accepted);
  virtual int16_t CheckReplyCode(int16_t code, const std::vector<int16_t>& accepted);
  // Throws EPsProtocolReplyError with LastReply's code and text lines, each + CR LF.
  [[noreturn]] virtual void RaiseReplyError();

private:
  friend class TPsIOHandler;
  class TReadBound;
  struct TReplyBudget;
  void ForgetIOHandler(TPsIOHandler* handler);
  void ReleaseIOHandler();
  // CheckPeerClosed's answer: whether the connection is gone.
  bool TidyPeerClose();
  void RaiseOverlongLine();

  // The named forms of the checks and receives the reads and writes make.
  // A gone connection throws, even with bytes pending.
  void RaiseIfClosed() { CheckPeerClosed(true, true); }
  // A gone connection throws unless bytes are pending.
  void RaiseIfClosedAndDrained() { CheckPeerClosed(true, false); }
  // Receives once within the time left of the read bound; 0 when the connection went.
  int32_t ReceiveWithinReadBound() { return PullFromSocket(true, UseReadTimeout, true); }
  // The wait of one receive: the time left of the open read bound, else ReadTimeout.
  int32_t ReadWait(int32_t timeout) const;

  // The next line of a reply that is not blank, trimmed at its end and checked.
  std::string ReadReplyLine(TReplyBudget& budget);
  // Receives once when bytes wait (without waiting for any); true when some came.
  bool ReceiveWhatWaits();
  // Throws when bytes of the peer wait before a command is written.
  void RefuseEarlyReply();

  bool IsPeerClosed = false;
  TPsWakeup* Cancel = nullptr;
  TPsManagedBuffer Pending;
  TPsIOHandler* Handler = nullptr;
  std::unique_ptr<TPsIOHandler> OwnedHandler;
  TPsRFCReply Reply;
  TPsSimpleBuffer ReceiveChunk;
  // Set while a reply, line or exact read runs; its deadline bounds every receive in it.
  bool ReadBoundOpen = false;
  TPsDeadline ReadDeadline;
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
