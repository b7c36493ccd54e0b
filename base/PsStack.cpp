#include "PsStack.h"

#include "PsBaseTexts.h"
#include "PsException.h"
#include "PsText.h"

#include <algorithm>
#include <charconv>

bool TPsStack::CheckSocketResult(int result, std::initializer_list<int32_t> tolerated) {
  if (result != -1) return false;
  // Read the code first, because a later system call on this thread could replace it.
  const int32_t code = PlatformLastError();
  StoreLastError(code);
  if (std::find(tolerated.begin(), tolerated.end(), code) != tolerated.end()) return true;
  RaiseSocketFailure(code);
}

std::unique_ptr<TPsWakeup> TPsStack::CreateWakeup() { return std::make_unique<TPsWakeup>(); }

int TPsStack::ConnectCancellable(TPsSocket s, const TPsInAddr& address, uint16_t port, TPsWakeup&) {
  return Connect(s, address, port);
}

int TPsStack::SelectCancellable(TPsSocket s, bool writable, int32_t timeoutMs, TPsWakeup& cancel) {
  if (cancel.Signalled()) return -1;
  return writable ? SelectWritable(s, timeoutMs) : Select(s, timeoutMs);
}

void TPsStack::RaiseSocketFailure(int32_t code) { throw EPsSocketError(code, SocketErrorText(code)); }

namespace {
// The whole part must be digits: from_chars accepts no blank or sign here, and stopping early
// fails the end check. "255" and "007" pass; "256", "1a" and an empty part do not.
bool ReadsAsByte(const std::string& part) {
  if (part.empty()) return false;
  unsigned value = 0;
  const auto [end, err] = std::from_chars(part.data(), part.data() + part.size(), value);
  return err == std::errc() && end == part.data() + part.size() && value <= 255;
}

}  // namespace

std::string TPsStack::SocketErrorText(int32_t code) {
  return "Socket Error # " + std::to_string(code) + "\r\n" + SocketErrorCodeText(code);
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
  // "1.2.3.4.5" leaves "4.5" here and "1.2.3" leaves nothing, so both are refused.
  return ReadsAsByte(rest);
}

std::string TPsStack::LookupHostName(const std::string& name) {
  TPsInAddr address{};
  // With -1 and no tolerated codes this call always throws, so the unset address is never turned
  // into text.
  if (!LookupHostAddress(name, address)) CheckSocketResult(-1);
  return AddressToText(address);
}

std::string TPsStack::AddressToText(const TPsInAddr& address) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) + "." +
         std::to_string(address[3]);
}

// Does not validate, so check with IsDottedAddress first. Parts that are missing stay 0: "10.1"
// gives 10.1.0.0.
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

// Lays the bytes out high first in memory, which is right on either host byte order: 0x1234 is
// stored as 12 34. The conversion is its own inverse, so Ntohs can reuse it.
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
