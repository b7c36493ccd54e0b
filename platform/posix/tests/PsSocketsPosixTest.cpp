// The POSIX socket stack translates errno into the Windows Sockets numbers of the texts.
#include "PsComponent.h"
#include "PsException.h"
#include "PsStack.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dlfcn.h>
#include <netdb.h>
#include <ostream>
#include <sys/socket.h>

// A failing system call with a chosen code: this binary's shutdown and getaddrinfo fail as
// told for the one descriptor and the one name the table tests use, and pass every other
// call on to the C library's.
namespace {
constexpr int InjectedFd = 987653;  // never an open descriptor of this process
const char* const InjectedName = "failing.invalid";
int InjectedErrno = 0;
int InjectedResolverCode = 0;

template <typename Function>
Function* Next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" int shutdown(int fd, int how) noexcept {
  if (fd == InjectedFd) {
    errno = InjectedErrno;
    return -1;
  }
  static auto* const next = Next<int(int, int)>("shutdown");
  return next(fd, how);
}

extern "C" int getaddrinfo(const char* name, const char* service, const addrinfo* hints, addrinfo** found) noexcept {
  if (name != nullptr && std::string_view(name) == InjectedName) {
    errno = InjectedErrno;
    return InjectedResolverCode;
  }
  static auto* const next = Next<int(const char*, const char*, const addrinfo*, addrinfo**)>("getaddrinfo");
  return next(name, service, hints, found);
}

namespace {

TEST(PosixStack, TranslatesErrnoOfAFailedCall) {
  TPsComponent owner;
  TPsStack& stack = TPsComponent::Stack();
  char byte = 0;
  EXPECT_EQ(stack.Recv(987654, &byte, 1, 0), -1);  // not an open descriptor
  EXPECT_EQ(stack.PlatformLastError(), 10009);
  try {
    stack.CheckSocketResult(-1);
    FAIL();
  } catch (const EPsSocketError& e) {
    EXPECT_EQ(e.SocketErrorCode, 10009);
    EXPECT_STREQ(e.what(), "Socket Error # 10009\r\nBad file number.");
  }
}

struct ErrnoRow {
  const char* Name;
  int Errno;
  int32_t Number;  // the Windows Sockets number stored as the last error
  friend void PrintTo(const ErrnoRow& row, std::ostream* os) { *os << row.Name; }
};

#define ROW(code, number) ErrnoRow{#code, code, number}

class ErrnoTranslation : public ::testing::TestWithParam<ErrnoRow> {};

TEST_P(ErrnoTranslation, StoresTheWindowsSocketsNumber) {
  TPsComponent owner;
  TPsStack& stack = TPsComponent::Stack();
  InjectedErrno = GetParam().Errno;
  EXPECT_EQ(stack.Shutdown(InjectedFd, PsShutSend), -1);
  EXPECT_EQ(stack.PlatformLastError(), GetParam().Number);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrnoTranslation,
    ::testing::Values(ROW(EINTR, 10004), ROW(EBADF, 10009), ROW(EACCES, 10013), ROW(EFAULT, 10014),
                      ROW(EINVAL, 10022), ROW(EMFILE, 10024), ROW(EWOULDBLOCK, 10035), ROW(EAGAIN, 10035),
                      ROW(EINPROGRESS, 10036), ROW(EALREADY, 10037), ROW(ENOTSOCK, 10038),
                      ROW(EDESTADDRREQ, 10039), ROW(EMSGSIZE, 10040), ROW(EPROTOTYPE, 10041),
                      ROW(ENOPROTOOPT, 10042), ROW(EPROTONOSUPPORT, 10043), ROW(ESOCKTNOSUPPORT, 10044),
                      ROW(EOPNOTSUPP, 10045), ROW(EPFNOSUPPORT, 10046), ROW(EAFNOSUPPORT, 10047),
                      ROW(EADDRINUSE, 10048), ROW(EADDRNOTAVAIL, 10049), ROW(ENETDOWN, 10050),
                      ROW(ENETUNREACH, 10051), ROW(ENETRESET, 10052), ROW(ECONNABORTED, 10053),
                      ROW(ECONNRESET, 10054), ROW(ENOBUFS, 10055), ROW(EISCONN, 10056), ROW(ENOTCONN, 10057),
                      ROW(ESHUTDOWN, 10058), ROW(EPIPE, 10058), ROW(ETOOMANYREFS, 10059),
                      ROW(ETIMEDOUT, 10060), ROW(ECONNREFUSED, 10061), ROW(ELOOP, 10062),
                      ROW(ENAMETOOLONG, 10063), ROW(EHOSTDOWN, 10064), ROW(EHOSTUNREACH, 10065),
                      ROW(ENOTEMPTY, 10066),
                      // any other errno keeps its own number
                      ROW(ENOENT, ENOENT), ROW(EIO, EIO)),
    [](const auto& row) { return std::string(row.param.Name); });

struct ResolverRow {
  const char* Name;
  int Code;
  int Errno;       // what errno holds when the look-up fails (read for EAI_SYSTEM only)
  int32_t Number;  // the number stored as the last error
  friend void PrintTo(const ResolverRow& row, std::ostream* os) { *os << row.Name; }
};

class ResolverTranslation : public ::testing::TestWithParam<ResolverRow> {};

TEST_P(ResolverTranslation, StoresTheWindowsSocketsNumber) {
  TPsComponent owner;
  TPsStack& stack = TPsComponent::Stack();
  InjectedResolverCode = GetParam().Code;
  InjectedErrno = GetParam().Errno;
  TPsInAddr address{};
  EXPECT_FALSE(stack.LookupHostAddress(InjectedName, address));
  EXPECT_EQ(stack.PlatformLastError(), GetParam().Number);
}

const ResolverRow ResolverRows[] = {
    {"EAI_NONAME", EAI_NONAME, 0, 11001},
    {"EAI_AGAIN", EAI_AGAIN, 0, 11002},
    {"EAI_FAIL", EAI_FAIL, 0, 11003},
#ifdef EAI_NODATA
    {"EAI_NODATA", EAI_NODATA, 0, 11004},
#endif
#ifdef EAI_ADDRFAMILY
    {"EAI_ADDRFAMILY", EAI_ADDRFAMILY, 0, 11004},
#endif
    {"EAI_SYSTEM", EAI_SYSTEM, ECONNREFUSED, 10061},  // a system error is the errno's number
    {"EAI_MEMORY", EAI_MEMORY, 0, EAI_MEMORY},        // any other code keeps its own number
};

INSTANTIATE_TEST_SUITE_P(Table, ResolverTranslation, ::testing::ValuesIn(ResolverRows),
                         [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
