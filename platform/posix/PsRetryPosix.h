// The one loop of the POSIX files around a system call that a signal can interrupt.
#pragma once

#include <cerrno>

// Calls call() again while it fails with EINTR; returns its first other result. The call
// is made afresh each time, so a wait it computes (a time left) is computed again.
template <typename TCall>
auto RetryOnInterrupt(TCall call) {
  for (;;) {
    const auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}
