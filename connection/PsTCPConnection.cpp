/*
 * Keeps received bytes in one pending buffer and serves lines, exact reads and numbered replies
 * out of it, while writes go straight to the I/O handler. Reads reach the socket through
 * PullFromSocket, which appends what arrives; ReadLine and ReadExactBytes take bytes out once
 * enough are there. ReceiveReply builds on ReadLine, and one read deadline opened at the outermost
 * read covers all the receives beneath it. A flag for the peer's close, set by a transfer of no
 * bytes and by DropSocket, is shared by both directions and turned into a report or an exception
 * by CheckPeerClosed. Commands first check that nothing of the peer waits unread, then write, then
 * read the reply.
 */
#include "PsTCPConnection.h"

#include "PsConnectionTexts.h"
#include "PsException.h"
#include "PsIOHandler.h"
#include "PsStack.h"
#include "PsText.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {
// Socket errors after which the socket is of no further use; a send may also have had to
// wait (PsWouldBlockError), which only sends it back to waiting.
constexpr std::initializer_list<int32_t> ReceiveClosedCodes = {10058, 10053};
constexpr std::initializer_list<int32_t> SendToleratedCodes = {10058, 10053, 10054, PsWouldBlockError};
// The most one platform send is handed.
constexpr int64_t MaxSendCall = int64_t(1) << 30;
// The most of a peer's text a failure quotes.
constexpr size_t MaxQuotedBytes = 256;

// Compares the characters directly, so bytes above 127, which may be negative as char, are simply
// no digits and the locale plays no part.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Three digits, then a blank, a hyphen or the end (RFC 5321 4.2).
bool IsReplyLine(std::string_view line) {
  // The size test comes first because the indexing after it relies on it. "250" alone passes,
  // "250-x" passes, and "2500 ok" fails on its fourth character.
  return line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) &&
         (line.size() == 3 || line[3] == ' ' || line[3] == '-');
}

// The cut keeps a long line of the peer from swelling the exception text; the dots stand inside
// the closing quote to show that more followed.
std::string Quoted(std::string_view text) {
  if (text.size() <= MaxQuotedBytes) return "\"" + std::string(text) + "\"";
  return "\"" + std::string(text.substr(0, MaxQuotedBytes)) + "...\"";
}

// The code at the start of a line of the peer, 0 when it has none.
int32_t LeadingCode(std::string_view line) {
  // "421 4.3.2" gives 4 * 100 + 2 * 10 + 1 = 421.
  return IsReplyLine(line) ? (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0') : 0;
}
}  // namespace

// Opens the read deadline of one reply, line or exact read (ReadTimeout from now) unless
// an outer one is open already, which then bounds the whole.
class TPsTCPConnection::TReadBound {
public:
  // ReceiveReply opens the bound and the ReadLine calls inside it find it open, so with a
  // ReadTimeout of 400 all lines of the reply share the same 400 ms instead of getting 400 ms
  // each.
  explicit TReadBound(TPsTCPConnection& owner) : Owner(owner), Outer(owner.ReadBoundOpen) {
    if (Outer) return;
    Owner.ReadDeadline = TPsDeadline::In(Owner.ReadTimeout);
    Owner.ReadBoundOpen = true;
  }
  // Runs on exceptions too, so a read that timed out does not leave its old deadline in force for
  // the next one. An inner bound leaves the flag to the outer one.
  ~TReadBound() {
    if (!Outer) Owner.ReadBoundOpen = false;
  }
  // A copy would clear the owner's flag a second time, possibly while another read is running.
  TReadBound(const TReadBound&) = delete;
  TReadBound& operator=(const TReadBound&) = delete;

private:
  TPsTCPConnection& Owner;
  bool Outer;
};

// The lines and bytes one reply has taken so far.
struct TPsTCPConnection::TReplyBudget {
  int32_t Lines = 0;
  int64_t Bytes = 0;
};

// Read progress is counted when bytes leave the pending input, not when they arrive from the
// socket. The hook holds this, so the object must stay at its address.
TPsTCPConnection::TPsTCPConnection() {
  Pending.CompactThreshold = TPsManagedBuffer::DefaultCompactThreshold;
  Pending.BytesRemovedHook = [this](TPsSimpleBuffer&, int32_t count) { AddWork(wmRead, count); };
}

// Exceptions must not leave a destructor, hence the catch around the shutdown. The handler is
// released afterwards in either case.
TPsTCPConnection::~TPsTCPConnection() {
  try {
    if (Handler != nullptr) {
      IsPeerClosed = true;
      Handler->ShutSocket();
    }
  } catch (...) {
    // Closing never fails in a way the owner could act on.
  }
  ReleaseIOHandler();
}

// ---------------------------------------------------------------- the I/O handler

void TPsTCPConnection::ReleaseIOHandler() {
  // The back pointer and Handler are cleared before the owned handler is destroyed, so a
  // ForgetIOHandler call made during that destruction finds no match and returns.
  if (Handler != nullptr) Handler->User = nullptr;
  Handler = nullptr;
  OwnedHandler.reset();
}

void TPsTCPConnection::SetIOHandler(TPsIOHandler* handler) {
  if (handler == Handler) return;
  ReleaseIOHandler();
  Handler = handler;
  if (Handler != nullptr) {
    Handler->User = this;
    // A cancel signal set before this handler came must apply to its waits as well.
    Handler->SetCancel(Cancel);
  }
}

void TPsTCPConnection::SetCancel(TPsWakeup* cancel) {
  Cancel = cancel;
  if (Handler != nullptr) Handler->SetCancel(cancel);
}

void TPsTCPConnection::SetIOHandler(std::unique_ptr<TPsIOHandler> handler) {
  // The raw form has to run first: it releases the previous handler by resetting OwnedHandler,
  // which would destroy the new one if ownership had been taken before.
  SetIOHandler(handler.get());
  OwnedHandler = std::move(handler);
}

// Called for a handler that is going away by itself. Ownership is given up without deleting, since
// a reset here would destroy the handler a second time.
void TPsTCPConnection::ForgetIOHandler(TPsIOHandler* handler) {
  if (handler != Handler) return;
  Handler = nullptr;
  if (OwnedHandler.get() == handler) (void)OwnedHandler.release();  // being destroyed already
}

// ---------------------------------------------------------------- state

void TPsTCPConnection::DoOnDisconnected() {
  if (OnDisconnected) OnDisconnected(this);
}

void TPsTCPConnection::ResetReadState() {
  Pending.Clear();
  IsPeerClosed = false;
}

// The open socket is what makes the report happen once: the first call after a peer close drops it
// and reports, later calls find it gone and just answer true. Without a handler the answer is
// false, so callers that need a connection check IsConnected as well.
bool TPsTCPConnection::TidyPeerClose() {
  if (Handler == nullptr) return false;
  if (IsPeerClosed) {
    if (Handler->HasSocket()) {
      DropSocket();
      ReportStatus(hsDisconnected);
      DoOnDisconnected();
    }
    return true;
  }
  return !Handler->HasSocket();
}

// The tidying, with its report and event, takes place whether or not an exception follows. Bytes
// still pending hold the exception back unless ignorePending is set, so that what the peer sent
// before closing can still be read.
void TPsTCPConnection::CheckPeerClosed(bool raiseIfClosed, bool ignorePending) {
  const bool gone = TidyPeerClose();
  if (gone && raiseIfClosed && (Pending.Size() == 0 || ignorePending))
    throw EPsConnClosedGracefully();
}

// Not a plain query: it can drop the socket and raise OnDisconnected when a peer close is still
// untidied.
bool TPsTCPConnection::IsConnected() {
  CheckPeerClosed(false, false);
  return Handler != nullptr && Handler->HasSocket();
}

void TPsTCPConnection::CloseConnection() {
  ReportStatus(hsDisconnecting);
  DropSocket();
  // An owned handler is already gone when OnDisconnected runs, so IOHandler() is null in that
  // event. The pending input is not emptied here; ResetReadState does that.
  if (OwnsIOHandler()) ReleaseIOHandler();
  DoOnDisconnected();
  ReportStatus(hsDisconnected);
}

void TPsTCPConnection::DropSocket() {
  if (Handler == nullptr) return;
  IsPeerClosed = true;
  Handler->ShutSocket();
}

// ---------------------------------------------------------------- reading

int32_t TPsTCPConnection::ReadWait(int32_t timeout) const {
  // An explicit time-out wins over everything, next comes the time left of an open read bound, and
  // last the plain ReadTimeout, whose 0 has to be turned into WaitForever because a wait of 0 ms
  // would return at once.
  if (timeout != UseReadTimeout) return timeout;
  if (ReadBoundOpen) return ReadDeadline.RemainingMs();
  return ReadTimeout == 0 ? WaitForever : ReadTimeout;
}

// Loops until bytes arrive, the wait runs out or the connection is gone. The open read bound
// applies just to calls with UseReadTimeout; an explicit time-out, such as the 0 of
// ReceiveWhatWaits, is not shortened by it.
int32_t TPsTCPConnection::PullFromSocket(bool raiseIfClosed, int32_t timeout, bool raiseOnTimeout) {
  const bool bounded = timeout == UseReadTimeout && ReadBoundOpen;
  CheckPeerClosed(raiseIfClosed, false);
  if (!IsConnected()) {
    if (raiseIfClosed) throw EPsNotConnected(ConnectionText(TPsConnectionText::NotConnected));
    return 0;
  }
  int32_t received = 0;
  do {
    // A passed deadline ends the read even while the peer keeps sending.
    if ((bounded && ReadDeadline.Passed()) || !Handler->WaitReadable(ReadWait(timeout))) {
      if (raiseOnTimeout) throw EPsReadTimeout(ConnectionText(TPsConnectionText::ReadTimeout));
      return -1;
    }
    // At least one byte is asked for, because a receive of zero bytes would return 0 and be taken
    // for the peer's close.
    ReceiveChunk.SetSize(std::max(RecvBufferSize, 1));
    received = Handler->ReceiveSome(ReceiveChunk.Memory(), ReceiveChunk.Length());
    IsPeerClosed = received == 0;
    if (received != 0 && Stack().CheckSocketResult(received, ReceiveClosedCodes)) {
      received = 0;
      DropSocket();
      // With bytes still pending the failure is held back and the call returns 0, so the caller
      // can use what came before the connection broke.
      if (Pending.Size() == 0) Stack().RaiseSocketFailure(Stack().LastSocketError());
    }
    if (received > 0) {
      char* bytes = ReceiveChunk.Memory();
      // For example 0xE9 becomes 0x69, the letter i.
      if (ASCIIFilter) std::for_each(bytes, bytes + received, [](char& c) { c = static_cast<char>(c & 0x7F); });
      Pending.AppendBytes(bytes, received);
    }
    CheckPeerClosed(raiseIfClosed, false);
  } while (received == 0 && IsConnected());
  return received;
}

void TPsTCPConnection::RaiseOverlongLine() {
  throw EPsReadLnMaxLineLengthExceeded(ConnectionText(TPsConnectionText::MaxLineLengthExceeded));
}

// Bytes stay in the pending input until a whole line is there, so a time-out loses nothing and a
// later call goes on with the same partial line. When the peer closes after a partial line, this
// call returns empty and the next one throws, because RaiseIfClosed ignores pending bytes.
std::string TPsTCPConnection::ReadLine() {
  const TReadBound bound(*this);
  const int64_t limit = MaxLineLength;
  int64_t searched = 0;
  int64_t termPos = 0;  // 1-based position of the LF among the unread bytes
  auto overlong = [&]() -> std::string {
    if (MaxLineAction != maSplit) RaiseOverlongLine();
    return Pending.TakeBytes(static_cast<int32_t>(limit));
  };
  while (termPos == 0) {
    const int64_t n = Pending.Size();
    if (n > searched) {
      const char* start = Pending.UnreadStart();
      // Starts after the bytes already searched, so a line that comes in many small pieces is not
      // scanned from its beginning each time.
      const void* lf = std::memchr(start + searched, '\n', static_cast<size_t>(n - searched));
      if (lf != nullptr) termPos = static_cast<const char*>(lf) - start + 1;
      searched = n;
    }
    // termPos - 1 counts the bytes before the LF, the CR included. With a limit of 16384, a text
    // of 16383 bytes plus CR LF passes, and one of 16384 bytes plus CR LF is overlong.
    if (limit != 0 && termPos - 1 > limit) return overlong();
    if (termPos == 0) {
      // Without an LF in sight the limit still holds, so a peer that sends no line end cannot make
      // the buffer grow without bound.
      if (limit != 0 && searched > limit) return overlong();
      RaiseIfClosed();
      if (ReceiveWithinReadBound() == 0) return std::string();
    }
  }
  std::string line = Pending.TakeBytes(static_cast<int32_t>(termPos));
  line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Opens no bound of its own, so each line gets a full ReadTimeout unless an outer read has one
// open. With attempts of 0 or less nothing is read, and the result is empty too when all the lines
// were blank.
std::string TPsTCPConnection::ReadNonEmptyLine(int32_t attempts) {
  std::string result;
  for (int32_t i = 0; result.empty() && i < attempts; ++i) result = TrimText(ReadLine());
  return result;
}

void TPsTCPConnection::ReadExactBytes(void* buffer, int64_t count) {
  if (count <= 0 || buffer == nullptr) return;
  const TReadBound bound(*this);
  // Bytes already pending are served even after the peer has closed, as the loop is then not
  // entered. If the exact read fails, the bytes received so far remain pending.
  while (Pending.Size() < count) {
    ReceiveWithinReadBound();
    RaiseIfClosed();
  }
  std::memcpy(buffer, Pending.UnreadStart(), static_cast<size_t>(count));
  Pending.DiscardBytes(static_cast<int32_t>(count));
}

// ---------------------------------------------------------------- writing

void TPsTCPConnection::WriteBytes(const void* buffer, int64_t count) {
  if (count <= 0 || buffer == nullptr) return;
  RaiseIfClosed();
  if (!IsConnected()) throw EPsNotConnected(ConnectionText(TPsConnectionText::NotConnected));
  // One deadline covers all sends of the block, so a peer that takes a few bytes at a time cannot
  // stretch the write beyond WriteTimeout.
  const TPsDeadline deadline = TPsDeadline::In(WriteTimeout);
  const auto* bytes = static_cast<const char*>(buffer);
  int64_t pos = 0;
  while (pos < count) {
    if (deadline.Passed() || !Handler->WaitWritable(deadline.RemainingMs())) {
      // Part of the block may be out: the stream cannot be continued.
      DropSocket();
      throw EPsWriteTimeout();
    }
    const int32_t sent = Handler->SendSome(bytes + pos, static_cast<int32_t>(std::min(count - pos, MaxSendCall)));
    IsPeerClosed = sent == 0;
    RaiseIfClosedAndDrained();
    if (Stack().CheckSocketResult(sent, SendToleratedCodes)) {
      const int32_t code = Stack().LastSocketError();
      // Nothing was taken: pos stays where it is and the loop waits again under the same deadline.
      if (code == PsWouldBlockError) continue;
      DropSocket();
      Stack().RaiseSocketFailure(code);
    }
    AddWork(wmWrite, sent);
    pos += sent;
  }
}

void TPsTCPConnection::WriteText(const std::string& text) {
  if (!text.empty()) WriteBytes(text.data(), static_cast<int64_t>(text.size()));
}

void TPsTCPConnection::WriteLine(const std::string& text) { WriteText(text + "\r\n"); }

void TPsTCPConnection::WriteLineAtOnce(const std::string& text) {
  struct TAtOnce {
    TPsTCPConnection& Owner;
    // The destructor switches the option back even when the write throws. Handler is tested anew
    // because an OnDisconnected handler may have released it during the write.
    ~TAtOnce() {
      if (Owner.Handler != nullptr) Owner.Handler->SendAtOnce(false);
    }
  } restore{*this};
  if (Handler != nullptr) Handler->SendAtOnce(true);
  WriteLine(text);
}

void TPsTCPConnection::WriteLines(const std::vector<std::string>& lines, bool withCount) {
  if (withCount) WriteCount(static_cast<int32_t>(lines.size()));
  for (const std::string& line : lines) WriteLine(line);
}

void TPsTCPConnection::WriteCount(int32_t value) {
  // Shifting the unsigned form keeps negative values well defined: 1000 goes out as 00 00 03 E8,
  // and -1 as four bytes FF.
  const auto v = static_cast<uint32_t>(value);
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                         static_cast<char>(v)};
  WriteBytes(bytes, 4);
}

void TPsTCPConnection::WriteFromStream(TPsStream& stream, bool fromStart, int64_t count, bool withCount) {
  if (fromStart) stream.SetPosition(0);
  int64_t position = stream.Position();
  // From position 100 a count of 50 ends at 150; a count of 0 takes the rest of the stream.
  const int64_t end = count != 0 ? count + position : stream.Size();
  if (withCount) WriteCount(static_cast<int32_t>(end - position));
  StartWork(wmWrite, end - position);
  struct TWorkSpan {
    TPsTCPConnection& Owner;
    // Closes the work span on exceptions as well, so each StartWork here has its FinishWork.
    ~TWorkSpan() { Owner.FinishWork(wmWrite); }
  } span{*this};
  // With the default size, 70000 bytes go out as 32768, 32768 and 4464. Each chunk is a WriteBytes
  // of its own and so gets a fresh WriteTimeout.
  std::vector<char> chunk(static_cast<size_t>(std::max(SendBufferSize, 1)));
  for (;;) {
    const int64_t n = std::min<int64_t>(end - position, static_cast<int64_t>(chunk.size()));
    if (n <= 0) break;
    const int64_t got = stream.Read(chunk.data(), n);
    // The stream ended before the promised end. Chunks sent earlier, and the count if one was
    // written, are already with the peer.
    if (got <= 0) throw EPsNoDataToRead(ConnectionText(TPsConnectionText::NoDataToRead));
    WriteBytes(chunk.data(), got);
    position += got;
  }
}

// ---------------------------------------------------------------- command and reply

int16_t TPsTCPConnection::SendCommand(const std::string& line, const std::vector<int16_t>& accepted) {
  // The check must precede the write: afterwards an unread line could no longer be told from this
  // command's answer.
  RefuseEarlyReply();
  WriteLine(line);
  return ReceiveReply(accepted);
}

int16_t TPsTCPConnection::SendCommandAtOnce(const std::string& line, const std::vector<int16_t>& accepted) {
  RefuseEarlyReply();
  WriteLineAtOnce(line);
  return ReceiveReply(accepted);
}

void TPsTCPConnection::WriteCommandGroup(const std::vector<std::string>& lines) {
  std::string group;
  for (const std::string& line : lines) group.append(line).append("\r\n");
  RefuseEarlyReply();
  WriteText(group);
}

int16_t TPsTCPConnection::SendCommand(const std::string& line, int16_t accepted) {
  return SendCommand(line, accepted == -1 ? std::vector<int16_t>{} : std::vector<int16_t>{accepted});
}

// Looks without waiting. Both a time-out and a close come back as false, as PullFromSocket returns
// -1 or 0 for them.
bool TPsTCPConnection::ReceiveWhatWaits() {
  if (!IsConnected() || !Handler->WaitReadable(0)) return false;
  return PullFromSocket(false, 0, false) > 0;
}

void TPsTCPConnection::RefuseEarlyReply() {
  // A close is left to the write, which reports it.
  if (Pending.Size() == 0 && !ReceiveWhatWaits()) return;
  // Enough of what has come to quote its first line.
  while (std::memchr(Pending.UnreadStart(), '\n', static_cast<size_t>(Pending.Size())) == nullptr &&
         Pending.Size() < static_cast<int64_t>(MaxQuotedBytes) && ReceiveWhatWaits()) {
  }
  const std::string_view unread = PsText::Trim({Pending.UnreadStart(), static_cast<size_t>(Pending.Size())});
  if (unread.empty()) return;  // blank lines only: the reply skips them
  const std::string first = TrimText(unread.substr(0, unread.find('\n')));
  // The offending bytes stay pending and the connection stays open, so further commands are
  // refused in the same way until the input is read or cleared.
  throw EPsProtocolReplyError(LeadingCode(first), ConnectionText(TPsConnectionText::ReplyBeforeCommand) + Quoted(first));
}

std::string TPsTCPConnection::ReadReplyLine(TReplyBudget& budget) {
  for (;;) {
    const std::string raw = ReadLine();
    // Counted before the blank test, so a stream of blank lines also uses up the budget. The 2
    // stands for the line end that ReadLine has removed.
    if (++budget.Lines > MaxReplyLines || (budget.Bytes += static_cast<int64_t>(raw.size()) + 2) > MaxReplyBytes) {
      DropSocket();
      throw EPsReplyTooLong();
    }
    if (PsText::Trim(raw).empty()) continue;
    // Trimmed at the end alone: "250 " becomes the valid "250", while a leading blank stays and
    // makes the line malformed.
    std::string line = TrimRightText(raw);
    if (!IsReplyLine(line)) {
      DropSocket();
      throw EPsProtocolReplyError(0, ConnectionText(TPsConnectionText::MalformedReplyLine) + Quoted(line));
    }
    return line;
  }
}

int16_t TPsTCPConnection::ReceiveReply(const std::vector<int16_t>& accepted) {
  const TReadBound bound(*this);
  TReplyBudget budget;
  std::vector<std::string> lines{ReadReplyLine(budget)};
  const std::string& first = lines.front();
  if (first.size() > 3 && first[3] == '-') {
    // A copy, since the push_back in the loop may move the strings and leave first dangling.
    const std::string endMarker = first.substr(0, 3) + " ";
    for (;;) {
      lines.push_back(ReadReplyLine(budget));
      const std::string& line = lines.back();
      // After "250-a" the reply goes on through "250-b" and ends with "250 end" or with a bare
      // three-digit line. A line with another code and text, such as "550 x", does not end it.
      if (line.size() < 4 || PsText::SameTextAscii(std::string_view(line).substr(0, 4), endMarker)) break;
    }
  }
  Reply.ParseReplyLines(lines);
  return CheckReplyCode(static_cast<int16_t>(Reply.NumericCode()), accepted);
}

int16_t TPsTCPConnection::CheckReplyCode(int16_t code, const std::vector<int16_t>& accepted) {
  if (accepted.empty() || std::find(accepted.begin(), accepted.end(), code) != accepted.end()) return code;
  RaiseReplyError();
  return code;  // not reached: the raiser throws
}

void TPsTCPConnection::RaiseReplyError() {
  std::string message;
  for (const std::string& line : Reply.Text()) message += line + "\r\n";
  throw EPsProtocolReplyError(Reply.NumericCode(), message);
}

// ---------------------------------------------------------------- stream

int64_t TPsTCPStream::Read(void* buffer, int64_t count) {
  // Either the whole count is delivered or an exception is thrown, so callers see no short reads,
  // and the peer's close reaches them as an exception instead of a 0.
  Connection.ReadExactBytes(buffer, count);
  return count;
}

int64_t TPsTCPStream::Write(const void* buffer, int64_t count) {
  Connection.WriteBytes(buffer, count);
  return count;
}
