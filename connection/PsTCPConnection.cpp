#include "PsTCPConnection.h"

#include "PsException.h"
#include "PsIOHandler.h"
#include "PsStack.h"
#include "PsText.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {
// Socket errors after which the socket is of no further use.
constexpr std::initializer_list<int32_t> ReceiveClosedCodes = {10058, 10053};
constexpr std::initializer_list<int32_t> SendClosedCodes = {10058, 10053, 10054};
}  // namespace

TPsTCPConnection::TPsTCPConnection() {
  Pending.CompactThreshold = TPsManagedBuffer::DefaultCompactThreshold;
  Pending.BytesRemovedHook = [this](TPsSimpleBuffer&, int32_t count) { AddWork(wmRead, count); };
}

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
  if (Handler != nullptr) Handler->User = nullptr;
  Handler = nullptr;
  OwnedHandler.reset();
}

void TPsTCPConnection::SetIOHandler(TPsIOHandler* handler) {
  if (handler == Handler) return;
  ReleaseIOHandler();
  Handler = handler;
  if (Handler != nullptr) Handler->User = this;
}

void TPsTCPConnection::SetIOHandler(std::unique_ptr<TPsIOHandler> handler) {
  SetIOHandler(handler.get());
  OwnedHandler = std::move(handler);
}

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

void TPsTCPConnection::CheckPeerClosed(bool raiseIfClosed, bool ignorePending) {
  const bool gone = TidyPeerClose();
  if (gone && raiseIfClosed && (Pending.Size() == 0 || ignorePending))
    throw EPsConnClosedGracefully();
}

bool TPsTCPConnection::IsConnected() {
  CheckPeerClosed(false, false);
  return Handler != nullptr && Handler->HasSocket();
}

void TPsTCPConnection::CloseConnection() {
  ReportStatus(hsDisconnecting);
  DropSocket();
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

int32_t TPsTCPConnection::PullFromSocket(bool raiseIfClosed, int32_t timeout, bool raiseOnTimeout) {
  if (timeout == UseReadTimeout) timeout = ReadTimeout == 0 ? WaitForever : ReadTimeout;
  CheckPeerClosed(raiseIfClosed, false);
  if (!IsConnected()) {
    if (raiseIfClosed) throw EPsNotConnected("Not Connected");
    return 0;
  }
  int32_t received = 0;
  do {
    if (!Handler->WaitReadable(timeout)) {
      if (raiseOnTimeout) throw EPsReadTimeout("Read Timeout");
      return -1;
    }
    ReceiveChunk.SetSize(std::max(RecvBufferSize, 1));
    received = Handler->ReceiveSome(ReceiveChunk.Memory(), ReceiveChunk.Length());
    IsPeerClosed = received == 0;
    if (received != 0 && Stack().CheckSocketResult(received, ReceiveClosedCodes)) {
      received = 0;
      DropSocket();
      if (Pending.Size() == 0) Stack().RaiseSocketFailure(Stack().LastSocketError());
    }
    if (received > 0) {
      char* bytes = ReceiveChunk.Memory();
      if (ASCIIFilter) std::for_each(bytes, bytes + received, [](char& c) { c = static_cast<char>(c & 0x7F); });
      Pending.AppendBytes(bytes, received);
    }
    CheckPeerClosed(raiseIfClosed, false);
  } while (received == 0 && IsConnected());
  return received;
}

void TPsTCPConnection::RaiseOverlongLine() {
  throw EPsReadLnMaxLineLengthExceeded("Max line length exceeded.");
}

std::string TPsTCPConnection::ReadLine() {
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
      const void* lf = std::memchr(start + searched, '\n', static_cast<size_t>(n - searched));
      if (lf != nullptr) termPos = static_cast<const char*>(lf) - start + 1;
      searched = n;
    }
    if (limit != 0 && termPos - 1 > limit) return overlong();
    if (termPos == 0) {
      if (limit != 0 && searched > limit) return overlong();
      CheckPeerClosed(true, true);
      if (PullFromSocket(true, UseReadTimeout, true) == 0) return std::string();
    }
  }
  std::string line = Pending.TakeBytes(static_cast<int32_t>(termPos));
  line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string TPsTCPConnection::ReadNonEmptyLine(int32_t attempts) {
  std::string result;
  for (int32_t i = 0; result.empty() && i < attempts; ++i) result = TrimText(ReadLine());
  return result;
}

void TPsTCPConnection::ReadExactBytes(void* buffer, int32_t count) {
  if (count <= 0 || buffer == nullptr) return;
  while (Pending.Size() < count) {
    PullFromSocket(true, UseReadTimeout, true);
    CheckPeerClosed(true, true);
  }
  std::memcpy(buffer, Pending.UnreadStart(), static_cast<size_t>(count));
  Pending.DiscardBytes(count);
}

// ---------------------------------------------------------------- writing

void TPsTCPConnection::WriteBytes(const void* buffer, int32_t count) {
  if (count <= 0 || buffer == nullptr) return;
  CheckPeerClosed(true, true);
  if (!IsConnected()) throw EPsNotConnected("Not Connected");
  const auto* bytes = static_cast<const char*>(buffer);
  int32_t pos = 0;
  while (pos < count) {
    const int32_t sent = Handler->SendSome(bytes + pos, count - pos);
    IsPeerClosed = sent == 0;
    CheckPeerClosed(true, false);
    if (Stack().CheckSocketResult(sent, SendClosedCodes)) {
      const int32_t code = Stack().LastSocketError();
      DropSocket();
      Stack().RaiseSocketFailure(code);
    }
    AddWork(wmWrite, sent);
    pos += sent;
  }
}

void TPsTCPConnection::WriteText(const std::string& text) {
  if (!text.empty()) WriteBytes(text.data(), static_cast<int32_t>(text.size()));
}

void TPsTCPConnection::WriteLine(const std::string& text) { WriteText(text + "\r\n"); }

void TPsTCPConnection::WriteLineAtOnce(const std::string& text) {
  struct TAtOnce {
    TPsTCPConnection& Owner;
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
  const auto v = static_cast<uint32_t>(value);
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                         static_cast<char>(v)};
  WriteBytes(bytes, 4);
}

void TPsTCPConnection::WriteFromStream(TPsStream& stream, bool fromStart, int32_t count, bool withCount) {
  if (fromStart) stream.SetPosition(0);
  int64_t position = stream.Position();
  const int64_t end = count != 0 ? count + position : stream.Size();
  if (withCount) WriteCount(static_cast<int32_t>(end - position));
  StartWork(wmWrite, static_cast<int32_t>(end - position));
  struct TWorkSpan {
    TPsTCPConnection& Owner;
    ~TWorkSpan() { Owner.FinishWork(wmWrite); }
  } span{*this};
  std::vector<char> chunk(static_cast<size_t>(std::max(SendBufferSize, 1)));
  for (;;) {
    const int64_t n = std::min<int64_t>(end - position, static_cast<int64_t>(chunk.size()));
    if (n <= 0) break;
    const int64_t got = stream.Read(chunk.data(), n);
    if (got <= 0) throw EPsNoDataToRead("No data to read.");
    WriteBytes(chunk.data(), static_cast<int32_t>(got));
    position += got;
  }
}

// ---------------------------------------------------------------- command and reply

int16_t TPsTCPConnection::SendCommand(const std::string& line, const std::vector<int16_t>& accepted) {
  WriteLine(line);
  return ReceiveReply(accepted);
}

int16_t TPsTCPConnection::SendCommand(const std::string& line, int16_t accepted) {
  return SendCommand(line, accepted == -1 ? std::vector<int16_t>{} : std::vector<int16_t>{accepted});
}

int16_t TPsTCPConnection::ReceiveReply(const std::vector<int16_t>& accepted) {
  constexpr int32_t unlimited = std::numeric_limits<int32_t>::max();
  std::vector<std::string> lines{ReadNonEmptyLine(unlimited)};
  const std::string& first = lines.front();
  if (first.size() > 3 && first[3] == '-') {
    const std::string endMarker = first.substr(0, 3) + " ";
    for (;;) {
      lines.push_back(ReadNonEmptyLine(unlimited));
      const std::string& line = lines.back();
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
  Connection.ReadExactBytes(buffer, static_cast<int32_t>(count));
  return count;
}

int64_t TPsTCPStream::Write(const void* buffer, int64_t count) {
  Connection.WriteBytes(buffer, static_cast<int32_t>(count));
  return count;
}
