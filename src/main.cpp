// lfsqueeze: copy standard input to standard output, writing every run of
// CR and LF bytes as one LF. Here: the command line, the checks before the
// first read, and the choice of how to copy (copy.h): streamed, each read's
// output written before the next read, or from a regular file to a regular
// file gathered into whole blocks.
#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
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

// The length of the well-formed UTF-8 sequence at s (2 to 4 bytes), or 0.
// It stops at the first byte that does not fit, so never reads past a NUL.
std::size_t utf8_sequence(const unsigned char* s) {
    const unsigned char lead = s[0];
    const std::size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                               : lead >= 0xe0 && lead <= 0xef ? 3
                               : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                              : 0;
    // The second byte's range, where the lead narrows it: no overlong
    // forms, no UTF-16 surrogates, nothing past U+10FFFF.
    const unsigned char low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
    for (std::size_t i = 1; i < length; ++i) {
        if (s[i] < (i == 1 ? low : 0x80) || s[i] > (i == 1 ? high : 0xbf)) return 0;
    }
    return length;
}

// A refused command line: what is wrong with which argument, the usage, and
// where to read more (as coreutils say it), with status 2, so that a script
// tells a wrong call from a failed read or write. Control characters in the
// argument are shown as octal escapes, so that it cannot move the
// terminal's cursor or change its settings: C0 and DEL, the C1 controls as
// bytes (0x80-0x9F, which a terminal that reads 8-bit codes obeys) and as
// UTF-8 (U+0080-U+009F). A long argument is cut between characters, never
// inside one.
[[noreturn]] void refuse(const char* what, const char* argument) {
    char shown[256];
    std::size_t at = 0;
    const auto* c = reinterpret_cast<const unsigned char*>(argument);
    while (*c != '\0') {
        const std::size_t sequence = utf8_sequence(c);
        const std::size_t length = sequence != 0 ? sequence : 1;
        const bool control =
            sequence == 0 ? *c < 0x20 || (*c >= 0x7f && *c <= 0x9f) : sequence == 2 && c[0] == 0xc2 && c[1] <= 0x9f;
        const std::size_t width = control ? 4 * length : length;
        if (at + width + 8 > sizeof shown) break;
        for (std::size_t i = 0; i < length; ++i) {
            if (control) {
                at += static_cast<std::size_t>(std::snprintf(shown + at, sizeof shown - at, "\\%03o", c[i]));
            } else {
                shown[at++] = static_cast<char>(c[i]);
            }
        }
        c += length;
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

}  // namespace

int main(int argc, char** argv) {
    take_arguments(argc, argv);
    struct stat in, out;
    const bool in_known = ::fstat(STDIN_FILENO, &in) == 0;
    const bool out_known = ::fstat(STDOUT_FILENO, &out) == 0;
    if (in_known && out_known && output_overtakes_input(in, out)) fail("input file is output file");
    if (in_known) grow_pipe(STDIN_FILENO, in);
    if (out_known) grow_pipe(STDOUT_FILENO, out);

    // Between regular files no reader waits on the output, so it may wait
    // to fill whole blocks; everywhere else it leaves with each read.
    const bool files = in_known && out_known && S_ISREG(in.st_mode) && S_ISREG(out.st_mode);
    const bool wrote = files ? lfsqueeze::copy::gather() : lfsqueeze::copy::stream();
    // Some file systems report a failed write only when the file is closed.
    // A standard output that was never open is no error if it was not used.
    if (::close(STDOUT_FILENO) != 0 && !(errno == EBADF && !wrote)) write_error(errno);
    return 0;
}
