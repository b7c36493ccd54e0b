#include "PsStack.h"

#include "PsException.h"
#include "PsText.h"

#include <algorithm>
#include <charconv>

bool TPsStack::CheckSocketResult(int result, std::initializer_list<int32_t> tolerated) {
  if (result != -1) return false;
  const int32_t code = PlatformLastError();
  StoreLastError(code);
  if (std::find(tolerated.begin(), tolerated.end(), code) != tolerated.end()) return true;
  RaiseSocketFailure(code);
}

std::unique_ptr<TPsWakeup> TPsStack::CreateWakeup() { return std::make_unique<TPsWakeup>(); }

int TPsStack::ConnectCancellable(TPsSocket s, const TPsInAddr& address, uint16_t port, TPsWakeup&) {
  return Connect(s, address, port);
}

void TPsStack::RaiseSocketFailure(int32_t code) { throw EPsSocketError(code, SocketErrorText(code)); }

namespace {
const char* ErrorTextOf(int32_t code) {
  switch (code) {
    case 10004: return "Interrupted system call.";
    case 10009: return "Bad file number.";
    case 10013: return "Access denied.";
    case 10014: return "Bad address.";
    case 10022: return "Invalid argument.";
    case 10024: return "Too many open files.";
    case 10035: return "Operation would block. ";
    case 10036: return "Operation now in progress.";
    case 10037: return "Operation already in progress.";
    case 10038: return "Socket operation on non-socket.";
    case 10039: return "Destination address required.";
    case 10040: return "Message too long.";
    case 10041: return "Protocol wrong type for socket.";
    case 10042: return "Bad protocol option.";
    case 10043: return "Protocol not supported.";
    case 10044: return "Socket type not supported.";
    case 10045: return "Operation not supported on socket.";
    case 10046: return "Protocol family not supported.";
    case 10047: return "Address family not supported by protocol family.";
    case 10048: return "Address already in use.";
    case 10049: return "Cannot assign requested address.";
    case 10050: return "Network is down.";
    case 10051: return "Network is unreachable.";
    case 10052: return "Net dropped connection or reset.";
    case 10053: return "Software caused connection abort.";
    case 10054: return "Connection reset by peer.";
    case 10055: return "No buffer space available.";
    case 10056: return "Socket is already connected.";
    case 10057: return "Socket is not connected.";
    case 10058: return "Cannot send or receive after socket is closed.";
    case 10059: return "Too many references, cannot splice.";
    case 10060: return "Connection timed out.";
    case 10061: return "Connection refused.";
    case 10062: return "Too many levels of symbolic links.";
    case 10063: return "File name too long.";
    case 10064: return "Host is down.";
    case 10065: return "No route to host.";
    case 10066: return "Directory not empty";
    case 11001: return "Host not found.";
    default: return "";
  }
}

bool ReadsAsByte(const std::string& part) {
  if (part.empty()) return false;
  unsigned value = 0;
  const auto [end, err] = std::from_chars(part.data(), part.data() + part.size(), value);
  return err == std::errc() && end == part.data() + part.size() && value <= 255;
}

}  // namespace

std::string TPsStack::SocketErrorText(int32_t code) {
  return "Socket Error # " + std::to_string(code) + "\r\n" + ErrorTextOf(code);
}

std::string TPsStack::ResolveHostAddress(const std::string& host) {
  if (PsText::SameTextAscii(host, "LOCALHOST")) return "127.0.0.1";
  if (IsDottedAddress(host)) return host;
  return LookupHostName(host);
}

bool TPsStack::IsDottedAddress(const std::string& text) {
  // Cut at the first three dots; the fourth part is the rest, dots and all.
  std::string rest = text;
  for (int i = 0; i < 3; ++i) {
    const size_t dot = rest.find('.');
    const std::string part = dot == std::string::npos ? rest : rest.substr(0, dot);
    rest = dot == std::string::npos ? std::string() : rest.substr(dot + 1);
    if (!ReadsAsByte(part)) return false;
  }
  return ReadsAsByte(rest);
}

std::string TPsStack::LookupHostName(const std::string& name) {
  TPsInAddr address{};
  if (!LookupHostAddress(name, address)) CheckSocketResult(-1);
  return AddressToText(address);
}

std::string TPsStack::AddressToText(const TPsInAddr& address) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) + "." +
         std::to_string(address[3]);
}

TPsInAddr TPsStack::TextToAddress(const std::string& text) {
  TPsInAddr address{};
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t dot = i < 3 ? text.find('.', start) : std::string::npos;
    const std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    unsigned value = 0;
    std::from_chars(part.data(), part.data() + part.size(), value);
    address[i] = static_cast<uint8_t>(value);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return address;
}

uint16_t TPsStack::Htons(uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  uint16_t out;
  std::copy(bytes, bytes + 2, reinterpret_cast<uint8_t*>(&out));
  return out;
}

uint32_t TPsStack::Htonl(uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  uint32_t out;
  std::copy(bytes, bytes + 4, reinterpret_cast<uint8_t*>(&out));
  return out;
}
