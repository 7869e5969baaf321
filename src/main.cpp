// lfsqueeze: copy standard input to standard output, writing every run of
// CR and LF bytes as one LF. Here: the command line, the checks before the
// first read, and the choice of how to copy (copy.h): streamed, each read's
// output written before the next read, or into a regular file gathered
// into whole blocks.
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/kcmp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "copy.h"
#include "io.h"
#include "squeeze.h"

namespace {

#if !defined(LFSQUEEZE_PIPE_KIB) || !defined(LFSQUEEZE_VERSION)
#error "LFSQUEEZE_PIPE_KIB (the pipe size) and LFSQUEEZE_VERSION are set by the build"
#endif
constexpr int pipe_size = LFSQUEEZE_PIPE_KIB * 1024;
static_assert(sizeof(off_t) >= 8, "files of 2 GiB and more need 64-bit offsets: build with _FILE_OFFSET_BITS=64");

using lfsqueeze::io::fail;
using lfsqueeze::io::read_error;
using lfsqueeze::io::write_error;
using lfsqueeze::io::write_formatted;

constexpr char usage[] = "Usage: lfsqueeze < INPUT > OUTPUT\n";

// A refused command line: what is wrong with which argument, the usage, and
// where to read more (as coreutils say it), with status 2, so that a script
// tells a wrong call from a failed read or write. The argument is shown as
// coreutils show it in the C locale: every byte outside printable ASCII as
// an octal escape, so that no byte of it reaches the terminal as a control
// (C0, DEL, C1 as bytes or as UTF-8) or reorders what the user reads
// (bidirectional marks). The filter reads no locale, so it cannot know what
// the terminal decodes. A long argument is cut between escapes.
[[noreturn]] void refuse(const char* what, const char* argument) {
    char shown[256];
    std::size_t at = 0;
    const auto* c = reinterpret_cast<const unsigned char*>(argument);
    for (; *c != '\0'; ++c) {
        const bool printable = *c >= 0x20 && *c <= 0x7e;
        if (at + (printable ? 1 : 4) + 8 > sizeof shown) break;
        if (printable) {
            shown[at++] = static_cast<char>(*c);
        } else {
            at += static_cast<std::size_t>(std::snprintf(shown + at, sizeof shown - at, "\\%03o", *c));
        }
    }
    shown[at] = '\0';
    char text[512];
    const int n =
        std::snprintf(text, sizeof text, "lfsqueeze: %s '%s%s'\n%sTry 'lfsqueeze --help' for more information.\n", what,
                      shown, *c != '\0' ? "..." : "", usage);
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
        const bool known =
            is_option && (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "--version") == 0);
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

// The size of what stdin reads, where it is a file the output can land on:
// a regular file's length, a block device's capacity; -1 for anything else.
off_t seekable_size(const struct stat& in) {
    if (S_ISREG(in.st_mode)) return in.st_size;
    std::uint64_t bytes = 0;
    if (S_ISBLK(in.st_mode) && ::ioctl(STDIN_FILENO, BLKGETSIZE64, &bytes) == 0) return static_cast<off_t>(bytes);
    return -1;
}

// Whether stdin and stdout are the same regular file, or the same block
// device (which two device nodes may name).
bool same_file(const struct stat& in, const struct stat& out) {
    if (S_ISREG(in.st_mode) && S_ISREG(out.st_mode)) return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
    return S_ISBLK(in.st_mode) && S_ISBLK(out.st_mode) && in.st_rdev == out.st_rdev;
}

// Reading a file while writing ahead of the read position in it would read
// our own output back and never end, or overwrite what is still to be
// read: appending to it, writing past the read position, or writing
// through the same open file, whose one offset each read moves on.
bool output_overtakes_input(const struct stat& in, const struct stat& out) {
    if (!same_file(in, out)) return false;
    const off_t read_at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    const off_t size = seekable_size(in);
    if (read_at < 0 || (size >= 0 && read_at >= size)) return false;  // nothing left to read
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

}  // namespace

int main(int argc, char** argv) {
    take_arguments(argc, argv);
    struct stat in, out;
    const bool in_known = ::fstat(STDIN_FILENO, &in) == 0;
    const bool out_known = ::fstat(STDOUT_FILENO, &out) == 0;
    if (in_known && out_known && output_overtakes_input(in, out)) fail("input file is output file");
    if (in_known) grow_pipe(STDIN_FILENO, in);
    if (out_known) grow_pipe(STDOUT_FILENO, out);

    // Into a regular file no reader waits on the output, so it may wait to
    // fill whole blocks; everywhere else it leaves with each read.
    using lfsqueeze::copy::input;
    const bool to_file = out_known && S_ISREG(out.st_mode);
    const bool from_file = in_known && S_ISREG(in.st_mode);
    const bool wrote =
        !to_file ? lfsqueeze::copy::stream() : lfsqueeze::copy::gather(from_file ? input::never_waits : input::waits);
    // Some file systems report a failed write only when the file is closed.
    // A standard output that was never open is no error if it was not used.
    if (::close(STDOUT_FILENO) != 0 && !(errno == EBADF && !wrote)) write_error(errno);
    return 0;
}
