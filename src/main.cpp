// lfsqueeze: copy standard input to standard output, writing every run of
// CR and LF bytes as one LF. Each block read is squeezed and written out in
// full before the next read, so nothing is held back on a pipe.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "squeeze.h"

namespace {

#if !defined(LFSQUEEZE_BUFFER_KIB) || !defined(LFSQUEEZE_PIPE_KIB)
#error "LFSQUEEZE_BUFFER_KIB (the read size) and LFSQUEEZE_PIPE_KIB (the pipe size) are set by the build"
#endif
constexpr std::size_t buffer_size = std::size_t{LFSQUEEZE_BUFFER_KIB} * 1024;
constexpr int pipe_size = LFSQUEEZE_PIPE_KIB * 1024;
static_assert(sizeof(off_t) >= 8, "files of 2 GiB and more need 64-bit offsets: build with _FILE_OFFSET_BITS=64");

// Waits until fd is ready for `events`; used when a parent handed us a
// non-blocking descriptor and the last call said EAGAIN.
bool wait_until_ready(int fd, short events) {
    pollfd p{fd, events, 0};
    for (;;) {
        if (::poll(&p, 1, -1) >= 0) return true;
        if (errno != EINTR) return false;
    }
}

// Writes all of data to fd, continuing short writes, retrying EINTR and
// waiting out EAGAIN. Returns 0, or the error that stopped it (a write that
// takes nothing counts as a full device).
int write_fully(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n == 0) {
            return ENOSPC;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait_until_ready(fd, POLLOUT)) return errno;
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

// The message goes out in one piece so that it cannot interleave with
// others; if standard error cannot take it, the status still says it all.
[[noreturn]] void fail(const char* message, int error = 0) {
    char text[256];
    const int n = error != 0 ? std::snprintf(text, sizeof text, "lfsqueeze: %s: %s\n", message, std::strerror(error))
                             : std::snprintf(text, sizeof text, "lfsqueeze: %s\n", message);
    if (n > 0) {
        const auto len = static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n) : sizeof text - 1;
        write_fully(STDERR_FILENO, reinterpret_cast<const unsigned char*>(text), len);
    }
    _exit(1);
}

[[noreturn]] void read_error(int error) { fail("read error", error); }
[[noreturn]] void write_error(int error) { fail("write error", error); }

// Reading a regular file while appending to it, or while writing ahead of
// the read position in it, would read our own output back and never end.
bool output_overtakes_input(const struct stat& in, const struct stat& out) {
    if (!S_ISREG(in.st_mode) || in.st_dev != out.st_dev || in.st_ino != out.st_ino) return false;
    const off_t read_at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (read_at < 0 || read_at >= in.st_size) return false;  // nothing left to read
    const int out_flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    return (out_flags >= 0 && (out_flags & O_APPEND) != 0) || ::lseek(STDOUT_FILENO, 0, SEEK_CUR) > read_at;
}

// With the default 64 KiB pipe, each block written fills it half-way and
// the writer waits for the reader, so the two take turns instead of running
// together. A pipe smaller than pipe_size is grown to it; never shrunk. Its
// pages count against the user's pipe allowance, and a refusal (the
// allowance is used up, the kernel is old) leaves the pipe as it was.
void grow_pipe(int fd, const struct stat& st) {
#ifdef F_SETPIPE_SZ
    if (!S_ISFIFO(st.st_mode)) return;
    const int size = ::fcntl(fd, F_GETPIPE_SZ);
    if (size >= 0 && size < pipe_size) static_cast<void>(::fcntl(fd, F_SETPIPE_SZ, pipe_size));
#else
    static_cast<void>(fd);
    static_cast<void>(st);
#endif
}

alignas(64) unsigned char buffer[buffer_size];

}  // namespace

int main() {
    struct stat in, out;
    const bool in_known = ::fstat(STDIN_FILENO, &in) == 0;
    const bool out_known = ::fstat(STDOUT_FILENO, &out) == 0;
    if (in_known && out_known && output_overtakes_input(in, out)) fail("input file is output file");
    if (in_known) grow_pipe(STDIN_FILENO, in);
    if (out_known) grow_pipe(STDOUT_FILENO, out);

    bool last_was_break = false;
    bool wrote = false;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) {
            const std::size_t kept = lfsqueeze::squeeze(buffer, static_cast<std::size_t>(n), last_was_break);
            if (const int error = write_fully(STDOUT_FILENO, buffer, kept)) write_error(error);
            wrote = wrote || kept > 0;
        } else if (n == 0) {
            break;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait_until_ready(STDIN_FILENO, POLLIN)) read_error(errno);
        } else if (errno != EINTR) {
            read_error(errno);
        }
    }
    // Some file systems report a failed write only when the file is closed.
    // A standard output that was never open is no error if it was not used.
    if (::close(STDOUT_FILENO) != 0 && !(errno == EBADF && !wrote)) write_error(errno);
    return 0;
}
