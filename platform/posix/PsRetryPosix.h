// The one loop of the POSIX files around a system call that a signal can interrupt.
#pragma once

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

// Calls call() again while it fails with EINTR; returns its first other result. The call
// is made afresh each time, so a wait it computes (a time left) is computed again.
template <typename TCall>
auto RetryOnInterrupt(TCall call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// One read or write, repeated when a signal interrupts it: bytes moved, -1 on failure.
inline ssize_t ReadSome(int fd, void* buffer, size_t size) {
  return RetryOnInterrupt([&] { return ::read(fd, buffer, size); });
}

inline ssize_t WriteSome(int fd, const void* buffer, size_t size) {
  return RetryOnInterrupt([&] { return ::write(fd, buffer, size); });
}
