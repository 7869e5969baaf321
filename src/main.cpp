// lfsqueeze: copy standard input to standard output, writing every run of
// CR and LF bytes as one LF. Each block read is squeezed and written out in
// full before the next read, so nothing is held back on a pipe.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "squeeze.h"

namespace {

#ifndef LFSQUEEZE_BUFFER_KIB
#define LFSQUEEZE_BUFFER_KIB 128
#endif
constexpr std::size_t buffer_size = std::size_t{LFSQUEEZE_BUFFER_KIB} * 1024;

// The message goes out in one write so that it cannot interleave with others.
[[noreturn]] void fail(const char* what, int error) {
    char message[256];
    const int n = std::snprintf(message, sizeof message, "lfsqueeze: %s: %s\n", what, std::strerror(error));
    if (n > 0) {
        const auto len = static_cast<std::size_t>(n) < sizeof message ? static_cast<std::size_t>(n) : sizeof message - 1;
        const ssize_t ignored = ::write(STDERR_FILENO, message, len);
        static_cast<void>(ignored);
    }
    _exit(1);
}

[[noreturn]] void read_error(int error) { fail("read error", error); }
[[noreturn]] void write_error(int error) { fail("write error", error); }

// Waits until fd is ready for `events`; used when a parent handed us a
// non-blocking descriptor and the last call said EAGAIN.
bool wait_until_ready(int fd, short events) {
    pollfd p{fd, events, 0};
    for (;;) {
        if (::poll(&p, 1, -1) >= 0) return true;
        if (errno != EINTR) return false;
    }
}

void write_all(const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n == 0) {
            write_error(ENOSPC);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait_until_ready(STDOUT_FILENO, POLLOUT)) write_error(errno);
        } else if (errno != EINTR) {
            write_error(errno);
        }
    }
}

unsigned char buffer[buffer_size];

}  // namespace

int main() {
    bool last_was_break = false;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            write_all(buffer, lfsqueeze::squeeze(buffer, static_cast<std::size_t>(n), last_was_break));
        } else if (n == 0) {
            return 0;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait_until_ready(STDIN_FILENO, POLLIN)) read_error(errno);
        } else if (errno != EINTR) {
            read_error(errno);
        }
    }
}
