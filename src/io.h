// The filter's calls on its standard streams: reads and writes that retry
// what can be retried (EINTR, EAGAIN), and the one way out on a failure.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

namespace lfsqueeze::io {

// Reads up to size bytes of standard input into data, retrying EINTR and
// waiting out EAGAIN. Returns what read returned; where that is -1, error
// says why.
ssize_t read_input(unsigned char* data, std::size_t size, int& error);

// Whether a read of standard input would return without waiting: data, its
// end or an error is there. Asks without waiting; where it cannot tell, the
// answer is no.
bool input_ready();

// Where in its file the next byte written to standard output lands: the
// end for a file opened to append, else its offset; 0 where it cannot say.
std::uint64_t output_offset();

// Writes all of data to fd, continuing short writes, retrying EINTR and
// waiting out EAGAIN. Returns 0, or the error that stopped it (a write that
// takes nothing counts as a full device).
int write_fully(int fd, const unsigned char* data, std::size_t size);

// The same for the count pieces of pieces, in one writev where fd takes
// them all. The pieces are consumed: what is left of them is undefined.
int write_pieces_fully(int fd, iovec* pieces, int count);

// Writes "lfsqueeze: MESSAGE" (": REASON" where error is not 0) to standard
// error and ends the process with status 1.
[[noreturn]] void fail(const char* message, int error = 0);
[[noreturn]] void read_error(int error);
[[noreturn]] void write_error(int error);

// Writes what snprintf made of text (n, its return value; cut at the
// buffer's end) to fd in one piece, so that it cannot interleave with
// others. Returns 0 or the error.
int write_formatted(int fd, const char* text, std::size_t size, int n);
template <std::size_t size>
int write_formatted(int fd, const char (&text)[size], int n) {
    return write_formatted(fd, text, size, n);
}

}  // namespace lfsqueeze::io
