// lfsqueeze: copy standard input to standard output, writing every run of
// CR and LF bytes as one LF. Each block read is squeezed and written out in
// full before the next read, so nothing is held back on a pipe; only from a
// regular file to a regular file is the output gathered into whole blocks,
// and from a regular file to a device two threads may take blocks in turn.
#include <fcntl.h>
#include <linux/futex.h>
#include <linux/kcmp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "squeeze.h"

namespace {

#if !defined(LFSQUEEZE_BUFFER_KIB) || !defined(LFSQUEEZE_PIPE_KIB) || !defined(LFSQUEEZE_VERSION)
#error "LFSQUEEZE_BUFFER_KIB (the read size), LFSQUEEZE_PIPE_KIB (the pipe size) and LFSQUEEZE_VERSION are set by the build"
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

// Reads up to size bytes of standard input into data, at offset `at` where
// that is given (a regular file), retrying EINTR and waiting out EAGAIN.
// Returns what read returned; where that is -1, error says why.
ssize_t read_input(unsigned char* data, std::size_t size, int& error, off_t at = -1) {
    for (;;) {
        const ssize_t n = at < 0 ? ::read(STDIN_FILENO, data, size) : ::pread(STDIN_FILENO, data, size, at);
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

// Writes what snprintf made of text (n, its return value; cut at the
// buffer's end) to fd in one piece, so that it cannot interleave with
// others; if fd cannot take it, the exit status still says it all.
template <std::size_t size>
int write_formatted(int fd, const char (&text)[size], int n) {
    if (n < 0) return EINVAL;
    const std::size_t length = static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
    return write_fully(fd, reinterpret_cast<const unsigned char*>(text), length);
}

[[noreturn]] void fail(const char* message, int error = 0) {
    char text[256];
    const int n = error != 0 ? std::snprintf(text, sizeof text, "lfsqueeze: %s: %s\n", message, std::strerror(error))
                             : std::snprintf(text, sizeof text, "lfsqueeze: %s\n", message);
    write_formatted(STDERR_FILENO, text, n);
    _exit(1);
}

[[noreturn]] void read_error(int error) { fail("read error", error); }
[[noreturn]] void write_error(int error) { fail("write error", error); }

constexpr char usage[] = "Usage: lfsqueeze < INPUT > OUTPUT\n";

// A refused command line: what is wrong with which argument, and the usage,
// with status 2, so that a script tells a wrong call from a failed read or
// write. Control bytes in the argument are shown as octal escapes, so
// that it cannot move the terminal's cursor or change its settings.
[[noreturn]] void refuse(const char* what, const char* argument) {
    char shown[256];
    std::size_t at = 0;
    const char* c = argument;
    for (; *c != '\0' && at + 8 < sizeof shown; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7f) {
            at += static_cast<std::size_t>(std::snprintf(shown + at, sizeof shown - at, "\\%03o", byte));
        } else {
            shown[at++] = *c;
        }
    }
    shown[at] = '\0';
    char text[512];
    const int n = std::snprintf(text, sizeof text, "lfsqueeze: %s '%s%s'\n%s", what, shown, *c != '\0' ? "..." : "",
                                usage);
    write_formatted(STDERR_FILENO, text, n);
    _exit(2);
}

constexpr char help[] =
    "Copy standard input to standard output, writing every run of CR and LF\n"
    "bytes as one LF. A file is read by redirecting it to standard input.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and the kernel that runs on this CPU, and exit\n"
    "\n"
    "Exit status: 0 when all input was read and all output written; 1 when\n"
    "reading or writing failed, or input and output are the same file; 2 for\n"
    "a wrong command line.\n"
    "Full documentation: man lfsqueeze\n";

// The filter reads no files and has two options; any other argument is
// refused before anything is read or written, as a file named there would
// otherwise be left unread while the filter copies standard input, and
// exit 0. "--" ends the options, and after it every argument is an operand.
void take_arguments(int argc, char** argv) {
    const char* option = nullptr;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        const bool is_option = !options_ended && argument[0] == '-' && argument[1] != '\0';
        const bool known = is_option && (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "--version") == 0);
        if (is_option && std::strcmp(argument, "--") == 0) {
            options_ended = true;
        } else if (known && option == nullptr) {
            option = argument;
        } else {
            refuse(!is_option ? "extra operand" : known ? "extra argument" : "unrecognized option", argument);
        }
    }
    if (option == nullptr) return;
    // The answer to --help or --version, whole, and the end.
    char text[1024];
    const std::string_view kernel = lfsqueeze::kernel_name();
    const int n = std::strcmp(option, "--help") == 0
                      ? std::snprintf(text, sizeof text, "%s%s", usage, help)
                      : std::snprintf(text, sizeof text, "lfsqueeze %s\nkernel: %.*s\n", LFSQUEEZE_VERSION,
                                      static_cast<int>(kernel.size()), kernel.data());
    if (const int error = write_formatted(STDOUT_FILENO, text, n)) write_error(error);
    if (::close(STDOUT_FILENO) != 0) write_error(errno);
    _exit(0);
}

// Whether standard input and output are one open file, with one offset
// (`<> f >&0`), asked of the kernel. Where it will not say (kcmp is not
// built in, or a sandbox refuses it), standard input's offset is moved by a
// byte and put back: the output's moves with it only on one open file. If
// the offset cannot be moved, the answer is yes, the side that loses nothing.
bool one_open_file(off_t read_at) {
    const pid_t self = ::getpid();
    const long order = ::syscall(SYS_kcmp, self, self, KCMP_FILE, STDIN_FILENO, STDOUT_FILENO);
    if (order >= 0) return order == 0;
    if (::lseek(STDIN_FILENO, read_at + 1, SEEK_SET) != read_at + 1) return true;
    const bool moved_together = ::lseek(STDOUT_FILENO, 0, SEEK_CUR) == read_at + 1;
    if (::lseek(STDIN_FILENO, read_at, SEEK_SET) != read_at) read_error(errno);
    return moved_together;
}

// Reading a regular file while writing ahead of the read position in it
// would read our own output back and never end, or overwrite what is still
// to be read: appending to it, writing past the read position, or writing
// through the same open file, whose one offset each read moves on.
bool output_overtakes_input(const struct stat& in, const struct stat& out) {
    if (!S_ISREG(in.st_mode) || in.st_dev != out.st_dev || in.st_ino != out.st_ino) return false;
    const off_t read_at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (read_at < 0 || read_at >= in.st_size) return false;  // nothing left to read
    const int out_flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    if (out_flags >= 0 && (out_flags & O_APPEND) != 0) return true;
    const off_t write_at = ::lseek(STDOUT_FILENO, 0, SEEK_CUR);
    return write_at > read_at || (write_at == read_at && one_open_file(read_at));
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

// Two threads taking blocks in turn, for where squeezing dense text costs
// as much as the read's copy and writing costs next to nothing. Block k is
// the k-th 128 KiB from where they start; each thread reads the blocks of
// its parity at their offsets (pread, so the two read at once), squeezes
// each as if it began a stream, and writes it in its turn, so the output
// keeps the input's order and each block is written before its thread reads
// again. With the write turn passes whether the block before ended in a
// break: if it did, the LF a leading run of this block became is dropped.
// A block that comes short (the end, or a file still growing) ends the
// turns there, and the one-thread loop goes on from its end. An error is
// reported in the write turn, after every block before it is written, and
// ends the process.
namespace in_turn {

struct turn {
    alignas(64) std::atomic<std::uint32_t> next{0};  // the number of the block whose turn it is
    std::atomic<bool> sleeping{false};               // a waiter sleeps on it, or may
};
static_assert(sizeof(std::atomic<std::uint32_t>) == 4, "the kernel's futex is the 32-bit word of the turn");
turn writing;
off_t start = 0;     // the offset of block 0
unsigned char* blocks[2];
// With the write turn:
bool carry = false;  // the block before ended in a break
bool ended = false;  // a block came short; the rest is the one-thread loop's
off_t end_at = 0;    // where that block ended

// Waking from sleep takes longer than the other thread usually keeps the
// turn, so a waiting thread spins a while first.
constexpr int spins = 4000;

void wait_for(turn& t, std::uint32_t block) {
    for (int i = 0; i < spins; ++i) {
        if (t.next.load(std::memory_order_acquire) == block) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    // The flag is set before the turn is looked at, and the passer looks at
    // the flag after passing (all sequentially consistent): either it sees
    // the flag and wakes us, or we see the turn passed, or the futex does.
    // Only the passer clears the flag, as the other thread may be waiting
    // for this turn's next pass already; one left set costs a wake-up call.
    for (;;) {
        t.sleeping.store(true);
        const std::uint32_t now = t.next.load();
        if (now == block) return;
        ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&t.next), FUTEX_WAIT_PRIVATE, now, nullptr, nullptr, 0);
    }
}

void pass(turn& t, std::uint32_t block) {
    t.next.store(block + 1);
    if (t.sleeping.exchange(false)) {
        ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&t.next), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
}

// Thread `which` (0 or 1) takes the blocks of its parity: 0 the even ones.
void* take_turns(void* which) {
    const auto self = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(which));
    unsigned char* const block = blocks[self];
    for (std::uint32_t number = self;; number += 2) {
        const off_t at = start + off_t{number} * off_t{buffer_size};
        int error = 0;
        const ssize_t n = read_input(block, buffer_size, error, at);
        bool last_was_break = false;  // then whether this block ends in a break
        const std::size_t size = n > 0 ? lfsqueeze::squeeze(block, static_cast<std::size_t>(n), last_was_break) : 0;
        wait_for(writing, number);
        if (ended) {  // the block before came short: this one is read again
            pass(writing, number);
            return nullptr;
        }
        if (n < 0) read_error(error);
        const std::size_t joins_run = carry && size > 0 && block[0] == '\n' ? 1 : 0;  // its LF is the one before
        if (const int e = write_fully(STDOUT_FILENO, block + joins_run, size - joins_run)) write_error(e);
        if (n > 0) carry = last_was_break;
        if (static_cast<std::size_t>(n) < buffer_size) {
            ended = true;
            end_at = at + n;
        }
        pass(writing, number);
        if (ended) return nullptr;
    }
}

cpu_set_t cpus[2];  // the CPUs each thread runs on

// The second thread, once the turns have ended, waits for the process to
// end it: it uses nothing of the process's any more, and a thread's exit
// brings in memory (libc's code for it) that a wait does not.
void* second_thread(void*) {
    ::sched_setaffinity(0, sizeof cpus[1], &cpus[1]);
    take_turns(reinterpret_cast<void*>(std::uintptr_t{1}));
    for (;;) ::pause();
}

// Reads, squeezes and writes standard input from offset `from` on this
// thread and a second one, into the two blocks given, the input before
// `from` having ended in a break if last_was_break; the process's CPUs are
// split between the two, alternately, so that the scheduler cannot keep
// both on one. Returns true when a block came short: the rest is from
// end_at, and carry says whether the input before it ended in a break.
// Returns false, having read nothing, where there are fewer than two CPUs to
// run on or the second thread cannot be started.
bool run(unsigned char* first, unsigned char* second, off_t from, bool last_was_break) {
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) return false;
    const int here = ::sched_getcpu();
    CPU_ZERO(&cpus[0]);
    CPU_ZERO(&cpus[1]);
    int to = 0;  // the CPUs alternate between the two, this one this thread's
    for (int cpu = here < 0 ? 0 : here, seen = 0; seen < CPU_SETSIZE; ++seen, cpu = (cpu + 1) % CPU_SETSIZE) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        CPU_SET(cpu, &cpus[to]);
        to = 1 - to;
    }
    blocks[0] = first;
    blocks[1] = second;
    start = from;
    carry = last_was_break;
    pthread_t other;
    if (::pthread_create(&other, nullptr, second_thread, nullptr) != 0) return false;
    ::sched_setaffinity(0, sizeof cpus[0], &cpus[0]);
    take_turns(nullptr);
    return true;
}

}  // namespace in_turn

// Each read goes in after the output that waits to fill a whole block,
// which only gathering (below) leaves at the start.
alignas(64) unsigned char buffer[2 * buffer_size];

}  // namespace

int main(int argc, char** argv) {
    take_arguments(argc, argv);
    struct stat in, out;
    const bool in_known = ::fstat(STDIN_FILENO, &in) == 0;
    const bool out_known = ::fstat(STDOUT_FILENO, &out) == 0;
    if (in_known && out_known && output_overtakes_input(in, out)) fail("input file is output file");
    if (in_known) grow_pipe(STDIN_FILENO, in);
    if (out_known) grow_pipe(STDOUT_FILENO, out);

    // From a regular file to a regular file the output is gathered into
    // writes of whole blocks, which file systems take faster than pieces
    // that end inside a page; there no read waits on a writer, so nothing
    // read waits long. Elsewhere (and from the first short read on) each
    // read's output is written before the next read.
    bool gather = in_known && out_known && S_ISREG(in.st_mode) && S_ISREG(out.st_mode);
    std::size_t pending = 0;  // squeezed bytes at the buffer's start, not yet written
    bool wrote = false;
    const auto write_out = [&wrote](std::size_t size) {
        if (const int error = write_fully(STDOUT_FILENO, buffer, size)) write_error(error);
        wrote = wrote || size > 0;
    };
    // What was read is written before a read error is reported.
    const auto fail_reading = [&](int error) {
        write_out(pending);
        read_error(error);
    };
    // From a regular file to a device (a terminal, /dev/null), two threads
    // take the blocks in turn (in_turn) where the first block shows dense
    // text, with a drop in every 256 bytes or more, and at least
    // min_blocks_in_turn more blocks are left to read. Not to a file, where
    // gathering pays better, nor to a pipe, whose reader sets the pace.
    constexpr off_t min_blocks_in_turn = 8;
    bool in_turn_may = in_known && out_known && S_ISREG(in.st_mode) && S_ISCHR(out.st_mode);
    bool last_was_break = false;
    for (;;) {
        int error = 0;
        const ssize_t n = read_input(buffer + pending, buffer_size, error);
        if (n < 0) fail_reading(error);
        if (n == 0) break;
        const std::size_t kept = lfsqueeze::squeeze(buffer + pending, static_cast<std::size_t>(n), last_was_break);
        pending += kept;
        gather = gather && static_cast<std::size_t>(n) == buffer_size;
        if (!gather) {
            write_out(pending);
            pending = 0;
        } else if (pending >= buffer_size) {
            write_out(buffer_size);
            pending -= buffer_size;
            std::memmove(buffer, buffer + buffer_size, pending);
        }
        if (in_turn_may) {
            in_turn_may = false;
            const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
            const bool dense = (static_cast<std::size_t>(n) - kept) * 256 >= static_cast<std::size_t>(n);
            if (static_cast<std::size_t>(n) == buffer_size && dense && at >= 0 &&
                in.st_size - at >= min_blocks_in_turn * off_t{buffer_size} &&
                in_turn::run(buffer, buffer + buffer_size, at, last_was_break)) {
                // The rest, from where a block came short, as before.
                if (::lseek(STDIN_FILENO, in_turn::end_at, SEEK_SET) != in_turn::end_at) fail_reading(errno);
                last_was_break = in_turn::carry;
            }
        }
    }
    write_out(pending);
    // Some file systems report a failed write only when the file is closed.
    // A standard output that was never open is no error if it was not used.
    if (::close(STDOUT_FILENO) != 0 && !(errno == EBADF && !wrote)) write_error(errno);
    return 0;
}
