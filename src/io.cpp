#include "io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lfsqueeze::io {
namespace {

// Waits until fd is ready for `events`; used when a parent handed us a
// non-blocking descriptor and the last call said EAGAIN.
bool wait_until_ready(int fd, short events) {
    pollfd p{fd, events, 0};
    for (;;) {
        if (::poll(&p, 1, -1) >= 0) return true;
        if (errno != EINTR) return false;
    }
}

// What to do after a write call returned n: 0 to go on, or the error.
int after_write(int fd, ssize_t n) {
    if (n > 0) return 0;
    if (n == 0) return ENOSPC;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return wait_until_ready(fd, POLLOUT) ? 0 : errno;
    return errno == EINTR ? 0 : errno;
}

}  // namespace

ssize_t read_input(unsigned char* data, std::size_t size, int& error) {
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, data, size);
        if (n >= 0) return n;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait_until_ready(STDIN_FILENO, POLLIN)) break;
        } else if (errno != EINTR) {
            break;
        }
    }
    error = errno;
    return -1;
}

bool input_ready() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

std::uint64_t output_offset() {
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    struct stat st;
    if (flags >= 0 && (flags & O_APPEND) != 0)
        return ::fstat(STDOUT_FILENO, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    const off_t at = ::lseek(STDOUT_FILENO, 0, SEEK_CUR);
    return at > 0 ? static_cast<std::uint64_t>(at) : 0;
}

int write_fully(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (const int error = after_write(fd, n)) return error;
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    return 0;
}

int write_pieces_fully(int fd, iovec* pieces, int count) {
    for (;;) {
        while (count > 0 && pieces->iov_len == 0) {
            ++pieces;
            --count;
        }
        if (count == 0) return 0;
        const ssize_t n = ::writev(fd, pieces, count);
        if (const int error = after_write(fd, n)) return error;
        // A short write: the pieces it took whole are done, and the one it
        // ended inside goes on from there.
        for (auto left = n > 0 ? static_cast<std::size_t>(n) : 0; left > 0; ++pieces, --count) {
            if (left < pieces->iov_len) {
                pieces->iov_base = static_cast<unsigned char*>(pieces->iov_base) + left;
                pieces->iov_len -= left;
                break;
            }
            left -= pieces->iov_len;
            pieces->iov_len = 0;
        }
    }
}

int write_formatted(int fd, const char* text, std::size_t size, int n) {
    if (n < 0) return EINVAL;
    const std::size_t length = static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
    return write_fully(fd, reinterpret_cast<const unsigned char*>(text), length);
}

void fail(const char* message, int error) {
    char text[256];
    const int n = error != 0 ? std::snprintf(text, sizeof text, "lfsqueeze: %s: %s\n", message, std::strerror(error))
                             : std::snprintf(text, sizeof text, "lfsqueeze: %s\n", message);
    // If stderr cannot take it, the exit status still says it all.
    write_formatted(STDERR_FILENO, text, n);
    _exit(1);
}

void read_error(int error) { fail("read error", error); }
void write_error(int error) { fail("write error", error); }

}  // namespace lfsqueeze::io
