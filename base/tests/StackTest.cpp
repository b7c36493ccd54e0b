/*
 * Checks the socket stack in two ways. The static helpers for error texts, dotted addresses and
 * byte order are called without an object, while name lookup and result checks need a stack:
 * either the shared one, used while a component is alive, or a derived one whose network calls all
 * report failure with a fixed error number. That number travels from PlatformLastError into the
 * EPsSocketError that is thrown, and the tests compare both the number and the text made from it.
 */
#include "PsComponent.h"
#include "PsException.h"
#include "PsStack.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Text is only the part after the header line; the test builds the header itself from Code.
struct ErrorTextCase {
  int32_t Code;
  const char* Text;
};

// Each table row runs as a test of its own, so one wrong text does not hide the result of the
// others.
class SocketErrorTextTest : public ::testing::TestWithParam<ErrorTextCase> {};

TEST_P(SocketErrorTextTest, FormatsCodeAndText) {
  const ErrorTextCase& c = GetParam();
  // For example, 10061 gives "Socket Error # 10061", CR LF and "Connection refused." A code
  // without a text still gets the header and the CR LF, with nothing after them.
  EXPECT_EQ(TPsStack::SocketErrorText(c.Code), "Socket Error # " + std::to_string(c.Code) + "\r\n" + c.Text);
}

// Texts are compared to the last character: 10035 ends in a space and 10066 has no full stop. The
// last three rows, 11002, 0 and 12345, expect an empty text.
INSTANTIATE_TEST_SUITE_P(
    WholeTable, SocketErrorTextTest,
    ::testing::Values(
        ErrorTextCase{10004, "Interrupted system call."}, ErrorTextCase{10009, "Bad file number."},
        ErrorTextCase{10013, "Access denied."}, ErrorTextCase{10014, "Bad address."},
        ErrorTextCase{10022, "Invalid argument."}, ErrorTextCase{10024, "Too many open files."},
        ErrorTextCase{10035, "Operation would block. "}, ErrorTextCase{10036, "Operation now in progress."},
        ErrorTextCase{10037, "Operation already in progress."},
        ErrorTextCase{10038, "Socket operation on non-socket."},
        ErrorTextCase{10039, "Destination address required."}, ErrorTextCase{10040, "Message too long."},
        ErrorTextCase{10041, "Protocol wrong type for socket."}, ErrorTextCase{10042, "Bad protocol option."},
        ErrorTextCase{10043, "Protocol not supported."}, ErrorTextCase{10044, "Socket type not supported."},
        ErrorTextCase{10045, "Operation not supported on socket."},
        ErrorTextCase{10046, "Protocol family not supported."},
        ErrorTextCase{10047, "Address family not supported by protocol family."},
        ErrorTextCase{10048, "Address already in use."}, ErrorTextCase{10049, "Cannot assign requested address."},
        ErrorTextCase{10050, "Network is down."}, ErrorTextCase{10051, "Network is unreachable."},
        ErrorTextCase{10052, "Net dropped connection or reset."},
        ErrorTextCase{10053, "Software caused connection abort."},
        ErrorTextCase{10054, "Connection reset by peer."}, ErrorTextCase{10055, "No buffer space available."},
        ErrorTextCase{10056, "Socket is already connected."}, ErrorTextCase{10057, "Socket is not connected."},
        ErrorTextCase{10058, "Cannot send or receive after socket is closed."},
        ErrorTextCase{10059, "Too many references, cannot splice."}, ErrorTextCase{10060, "Connection timed out."},
        ErrorTextCase{10061, "Connection refused."}, ErrorTextCase{10062, "Too many levels of symbolic links."},
        ErrorTextCase{10063, "File name too long."}, ErrorTextCase{10064, "Host is down."},
        ErrorTextCase{10065, "No route to host."}, ErrorTextCase{10066, "Directory not empty"},
        ErrorTextCase{11001, "Host not found."}, ErrorTextCase{11002, ""}, ErrorTextCase{0, ""},
        ErrorTextCase{12345, ""}));

TEST(DottedAddress, AcceptsFourPartsOfZeroTo255Only) {
  EXPECT_TRUE(TPsStack::IsDottedAddress("127.0.0.1"));
  EXPECT_TRUE(TPsStack::IsDottedAddress("0.0.0.0"));
  EXPECT_TRUE(TPsStack::IsDottedAddress("255.255.255.255"));
  // One above the highest value a part may have.
  EXPECT_FALSE(TPsStack::IsDottedAddress("256.0.0.1"));
  EXPECT_FALSE(TPsStack::IsDottedAddress("1.2.3"));
  EXPECT_FALSE(TPsStack::IsDottedAddress("1.2.3.4.5"));
  // Three dots are not enough: the empty second part makes the address invalid.
  EXPECT_FALSE(TPsStack::IsDottedAddress("1..3.4"));
  EXPECT_FALSE(TPsStack::IsDottedAddress("a.b.c.d"));
  EXPECT_FALSE(TPsStack::IsDottedAddress(""));
  EXPECT_FALSE(TPsStack::IsDottedAddress("-1.2.3.4"));
}

TEST(AddressText, RoundTripsFourBytes) {
  // Element 0 is the leftmost number of the text, whatever the byte order of the machine.
  const TPsInAddr address{192, 168, 0, 254};
  EXPECT_EQ(TPsStack::AddressToText(address), "192.168.0.254");
  EXPECT_EQ(TPsStack::TextToAddress("192.168.0.254"), address);
  // The parentheses keep the commas inside the braces from being taken as separators of macro
  // arguments.
  EXPECT_EQ(TPsStack::TextToAddress("127.0.0.1"), (TPsInAddr{127, 0, 0, 1}));
}

TEST(ByteOrder, ConvertsToBigEndian) {
  const uint16_t port = TPsStack::Htons(0x1234);
  // Looks at the bytes as they lie in memory, so the check holds on any host; on a little-endian
  // one the value of port itself is 0x3412.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&port);
  EXPECT_EQ(bytes[0], 0x12);
  EXPECT_EQ(bytes[1], 0x34);
  EXPECT_EQ(TPsStack::Ntohs(port), 0x1234);
}

TEST(Resolve, LocalhostInAnyCaseNeedsNoLookupAndDottedTextStays) {
  // Not used by name below: it counts as a user of the shared stack for as long as the test calls
  // that stack.
  TPsComponent owner;
  TPsStack& stack = TPsComponent::Stack();
  EXPECT_EQ(stack.ResolveHostAddress("LocalHost"), "127.0.0.1");
  EXPECT_EQ(stack.ResolveHostAddress("LOCALHOST"), "127.0.0.1");
  EXPECT_EQ(stack.ResolveHostAddress("10.1.2.3"), "10.1.2.3");
}

// A resolver failure must come out as EPsSocketError with the resolver's number. In a
// sandbox without DNS the answer may be "try again" (11002) rather than "not found"
// (11001), so the real lookup accepts either; the exact text is checked on a stack whose
// resolver answers "not found".
TEST(Resolve, UnknownNameRaisesResolverError) {
  TPsComponent owner;
  try {
    // The top-level domain "invalid" is reserved and never registered, so no real host can answer
    // to this name.
    TPsComponent::Stack().LookupHostName("no-such-host.invalid");
    FAIL() << "lookup of an invalid name succeeded";
  } catch (const EPsSocketError& e) {
    EXPECT_TRUE(e.SocketErrorCode == 11001 || e.SocketErrorCode == 11002 || e.SocketErrorCode == 11004)
        << e.SocketErrorCode;
    // Whichever accepted number arrives, the message must be the text the table gives for exactly
    // that number.
    EXPECT_EQ(e.Message(), TPsStack::SocketErrorText(e.SocketErrorCode));
  }
}

// Touches no network, so the error paths give the same result on every machine.
class NotFoundStack : public TPsStack {
public:
  TPsSocket Socket(int, int, int) override { return PsInvalidSocket; }
  int Bind(TPsSocket, const TPsInAddr&, uint16_t) override { return -1; }
  int Connect(TPsSocket, const TPsInAddr&, uint16_t) override { return -1; }
  int GetSockName(TPsSocket, TPsInAddr&, uint16_t&) override { return -1; }
  int GetPeerName(TPsSocket, TPsInAddr&, uint16_t&) override { return -1; }
  int Recv(TPsSocket, void*, int, int) override { return -1; }
  int Send(TPsSocket, const void*, int, int) override { return -1; }
  int Select(TPsSocket, int32_t) override { return -1; }
  int SelectWritable(TPsSocket, int32_t) override { return -1; }
  int SetSockOpt(TPsSocket, int, int, const void*, int) override { return -1; }
  int GetSockOpt(TPsSocket, int, int, void*, int&) override { return -1; }
  int Shutdown(TPsSocket, int) override { return -1; }
  int CloseSocket(TPsSocket) override { return -1; }
  int GetHostName(std::string&) override { return -1; }
  // The false result makes ResolveHostAddress fetch the error below and throw with it.
  bool LookupHostAddress(const std::string&, TPsInAddr&) override { return false; }
  int32_t PlatformLastError() override { return 11001; }
};

TEST(Resolve, NotFoundGivesHostNotFoundText) {
  NotFoundStack stack;
  try {
    // Neither "localhost" nor a dotted address, so the call has to reach the lookup.
    stack.ResolveHostAddress("mail.example");
    FAIL();
  } catch (const EPsSocketError& e) {
    EXPECT_EQ(e.SocketErrorCode, 11001);
    EXPECT_STREQ(e.what(), "Socket Error # 11001\r\nHost not found.");
  }
  // The number stays readable on the stack after the exception has been caught.
  EXPECT_EQ(stack.LastSocketError(), 11001);
}

TEST(CheckSocketResult, OnlyMinusOneLooksAtTheErrorAndToleratedCodesPass) {
  NotFoundStack stack;
  EXPECT_FALSE(stack.CheckSocketResult(0));
  // A positive result such as 17 bytes passes as success, although PlatformLastError would answer
  // 11001 if asked.
  EXPECT_FALSE(stack.CheckSocketResult(17));
  // True means that the call failed with a code the caller listed as tolerated. The next check
  // drops 11001 from the list, and the same failure throws.
  EXPECT_TRUE(stack.CheckSocketResult(-1, {10054, 11001}));
  EXPECT_THROW(stack.CheckSocketResult(-1, {10054}), EPsSocketError);
}

}  // namespace
