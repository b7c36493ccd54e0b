/*
 * Joins clock and random bits as hex text and picks the domain through IsDomainName, which checks
 * one label at a time. Both candidate domains pass the same check, so an unusable one falls
 * through to the next choice and never reaches the identifier.
 */
#include "PsMessageId.h"

#include "PsRandom.h"

#include <chrono>
#include <cstdint>

namespace {

constexpr size_t MaxDomainLength = 253;
constexpr size_t MaxLabelLength = 63;

bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsLabel(std::string_view label) {
  if (label.empty() || label.size() > MaxLabelLength) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    if (!IsLetterOrDigit(c) && c != '-') return false;
  }
  return true;
}

// Digits are taken from the low end and put in front, so 0x1A3 grows as "3", "a3", "1a3". The do
// loop makes zero come out as "0" and not as an empty text.
std::string LowerHex(uint64_t value) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), Digits[value & 0x0F]);
    value >>= 4;
  } while (value != 0);
  return text;
}

std::string DomainFor(const std::string& senderAddress, const std::string& localHostName) {
  // The last "@" counts, since a quoted local part may hold one itself.
  const size_t at = senderAddress.rfind('@');
  if (at != std::string::npos) {
    const std::string domain = senderAddress.substr(at + 1);
    if (IsDomainName(domain)) return domain;
  }
  return IsDomainName(localHostName) ? localHostName : "localhost";
}

}  // namespace

bool IsDomainName(std::string_view text) {
  if (text.empty() || text.size() > MaxDomainLength) return false;
  size_t start = 0;
  for (;;) {
    const size_t dot = text.find('.', start);
    // A leading, trailing or doubled dot gives an empty label here, which IsLabel refuses.
    if (!IsLabel(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start))) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::string NewMessageId(const std::string& senderAddress, const std::string& localHostName) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto micros = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
  return LowerHex(micros) + "." + LowerHex(PsRandom::Bits64()) + "@" + DomainFor(senderAddress, localHostName);
}
