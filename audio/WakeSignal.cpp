#include "WakeSignal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#if defined(__linux__)
#include <sys/eventfd.h>
#endif

TWakeSignal::TWakeSignal() {
#if defined(__linux__)
    FRead = FWrite = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
#else
    int fds[2];
    if (::pipe(fds) == 0) {
        for (int fd : fds) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        FRead = fds[0];
        FWrite = fds[1];
    }
#endif
}

TWakeSignal::~TWakeSignal() {
    if (FWrite >= 0 && FWrite != FRead) ::close(FWrite);
    if (FRead >= 0) ::close(FRead);
}

void TWakeSignal::Signal() noexcept {
    if (FWrite < 0) return;
        // An eventfd adds to its counter; a full pipe already holds a wake. Either
        // way a failed write loses nothing.
#if defined(__linux__)
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(FWrite, &one, sizeof one);
#else
    const char one = 1;
    [[maybe_unused]] const ssize_t n = ::write(FWrite, &one, sizeof one);
#endif
}

void TWakeSignal::Drain() noexcept {
    if (FRead < 0) return;
    // An eventfd reads its whole counter at once; a pipe is read until empty.
    char bytes[64];
    while (::read(FRead, bytes, sizeof bytes) > 0) {
    }
}
