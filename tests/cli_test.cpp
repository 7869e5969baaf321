// The built binary end to end, through real pipes.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "squeeze.h"
#include "support/process.h"
#include "support/squeeze_harness.h"
#include "support/temp_file.h"
#include "support/unavailable.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test_support::child_process;
using test_support::communicate;
using test_support::mixed_text;
using test_support::model_squeeze;
using test_support::run;
using test_support::spawn;
using test_support::spawn_options;

TEST(Cli, FiltersStdinAndSucceedsQuietly) {
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"a\r\n\r\nb", "a\nb"},
        {"Windows\r\ntext\r\n\r\n", "Windows\ntext\n"},
        {"\xff\0\r\xff"s, "\xff\0\n\xff"s},
    };
    for (const auto& c : cases) {
        const auto result = run(c.input);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.out, c.expected);
        EXPECT_EQ(result.err, "");
    }
}

// Every way in and out, with no tracer: stdin a file, a pipe, or a pipe fed
// in odd pieces with pauses (so the filter finds it empty between them);
// stdout a file, a pipe or a terminal. The inputs are many reads' worth,
// end inside a block, and drop bytes in every block, in none, or most of
// every read's (which makes the gathering into a file join its pieces).
// The output is the model's in each.
TEST(Cli, EveryWayInAndOutMatchesTheModel) {
    constexpr std::size_t block = LFSQUEEZE_BUFFER_KIB * 1024;
    const std::string dense = mixed_text(24 * block + 1001, 1);
    const std::string plain = std::string(24 * block + 999, 'x') + "\r\n\r\n";
    std::string few_kept;
    for (int i = 0; few_kept.size() < 24 * block + 1234; ++i)
        few_kept += std::to_string(i) + "\r\n\r\n\n\r\r\n\n\n\r\r";
    enum from { a_file, a_pipe, a_paused_pipe };
    enum to { to_a_file, to_a_pipe, to_a_terminal };
    const char* from_names[] = {"a file", "a pipe", "a pipe fed with pauses"};
    const char* to_names[] = {"a file", "a pipe", "a terminal"};
    for (const auto& [input, input_name] :
         {std::pair{&dense, "dense text"}, {&plain, "plain text"}, {&few_kept, "text of few bytes kept"}}) {
        for (const from f : {a_file, a_pipe, a_paused_pipe}) {
            for (const to t : {to_a_file, to_a_pipe, to_a_terminal}) {
                SCOPED_TRACE(std::string(input_name) + " from " + from_names[f] + " to " + to_names[t]);
                const test_support::temp_file in_file(*input), out_file("");
                spawn_options options;
                const int in = f == a_file ? in_file.open_for_reading() : -1;
                const int out = t == to_a_file ? out_file.open_for_writing() : -1;
                if (f == a_file) options.stdin_fd = in;
                if (t == to_a_file) options.stdout_fd = out;
                options.stdout_terminal = t == to_a_terminal;
                test_support::pacing pace;
                if (f == a_paused_pipe) pace = {.write_chunk = 3 * block / 2 + 7, .pause = 2ms};
                child_process child = spawn(options);
                if (in >= 0) ::close(in);
                if (out >= 0) ::close(out);
                auto result = communicate(child, f == a_file ? "" : *input, pace);
                if (t == to_a_file) result.out = out_file.contents();
                EXPECT_EQ(result.exit_code, 0);
                EXPECT_EQ(result.err, "");
                EXPECT_TRUE(result.out == model_squeeze(*input)) << "output differs from the model";
            }
        }
    }
}

// A pipe into a file: each line is in the file as soon as it has come and
// nothing more is waiting, though the file gathers whole blocks otherwise.
TEST(Cli, APipeIntoAFileHoldsNoLineBack) {
    const test_support::temp_file out_file("");
    spawn_options options;
    const int out = out_file.open_for_writing();
    options.stdout_fd = out;
    child_process child = spawn(options);
    ::close(out);
    std::string expected;
    for (const std::string line : {"first\r\n", "\r\nsecond\r", "\nthird\r\n"}) {
        test_support::write_fully(child.stdin_fd, line);
        expected = model_squeeze(expected + line);                     // breaks never end a line here, so this holds
        const auto deadline = std::chrono::steady_clock::now() + 10s;  // generous; it normally comes at once
        while (out_file.contents().size() < expected.size() && std::chrono::steady_clock::now() < deadline)
            ::usleep(1000);
        EXPECT_EQ(out_file.contents(), expected) << "after " << line.size() << " bytes were sent";
    }
    const auto result = communicate(child, "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(out_file.contents(), model_squeeze("first\r\n\r\nsecond\r\nthird\r\n"));
}

// A file size limit (ulimit -f, with SIGXFSZ ignored) that cuts the output
// inside its last write, the tail after whole blocks, or inside a block:
// "File too large" and status 1, from a file and from a pipe, and what was
// written the exact start of the output.
TEST(Cli, AFileSizeLimitThatCutsTheOutputIsReported) {
    constexpr long long block = LFSQUEEZE_BUFFER_KIB * 1024;
    const std::string input = std::string(2 * block + 1000, 'x');  // nothing to drop: two blocks and a tail
    for (const long long limit : {2 * block + 500, 2 * block, block + 100}) {
        for (const bool from_pipe : {false, true}) {
            SCOPED_TRACE("limit " + std::to_string(limit) + (from_pipe ? ", from a pipe" : ", from a file"));
            const test_support::temp_file in_file(input), out_file("");
            spawn_options options;
            const int in = from_pipe ? -1 : in_file.open_for_reading();
            const int out = out_file.open_for_writing();
            if (!from_pipe) options.stdin_fd = in;
            options.stdout_fd = out;
            options.file_size_limit = limit;
            child_process child = spawn(options);
            if (in >= 0) ::close(in);
            ::close(out);
            const auto result = communicate(child, from_pipe ? input : "");
            EXPECT_EQ(result.signal, 0);
            EXPECT_EQ(result.exit_code, 1);
            EXPECT_EQ(result.err, "lfsqueeze: write error: File too large\n");
            EXPECT_EQ(out_file.contents(), input.substr(0, static_cast<std::size_t>(limit)));
        }
    }
}

// The kernel that --version must name: the one the CPU model of an emulated
// run is known to pick, or else the one this process picks.
std::string expected_kernel() {
    const char* expected = std::getenv("LFSQUEEZE_EXPECT_KERNEL");
    return expected != nullptr && *expected != '\0' ? expected : std::string(lfsqueeze::kernel_name());
}

// Every call: with no argument (or "--" alone) the filter runs; --help and
// --version answer on stdout; anything else is refused with status 2. None
// but the filter reads stdin (a pipe whose data must still be there after)
// or writes stdout.
TEST(Cli, CommandLine) {
    const std::string usage = "Usage: lfsqueeze < INPUT > OUTPUT\n";
    const std::string try_help = usage + "Try 'lfsqueeze --help' for more information.\n";
    const std::string version = "lfsqueeze " LFSQUEEZE_VERSION "\nkernel: " + expected_kernel() + "\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;  // for --help: how it begins and ends
        std::string err;
    } cases[] = {
        {{}, 0, "x\ny\n", ""},
        {{"--"}, 0, "x\ny\n", ""},
        {{"--help"}, 0, usage + "...man lfsqueeze\n", ""},
        {{"--version"}, 0, version, ""},
        {{"--", "--"}, 2, "", "lfsqueeze: extra operand '--'\n" + try_help},
        {{"in.txt"}, 2, "", "lfsqueeze: extra operand 'in.txt'\n" + try_help},
        {{"-"}, 2, "", "lfsqueeze: extra operand '-'\n" + try_help},
        {{"--", "--help"}, 2, "", "lfsqueeze: extra operand '--help'\n" + try_help},
        {{"--help", "in.txt"}, 2, "", "lfsqueeze: extra operand 'in.txt'\n" + try_help},
        {{"in.txt", "--help"}, 2, "", "lfsqueeze: extra operand 'in.txt'\n" + try_help},
        {{"--version", "--help"}, 2, "", "lfsqueeze: extra argument '--help'\n" + try_help},
        {{"--bogus"}, 2, "", "lfsqueeze: unrecognized option '--bogus'\n" + try_help},
        {{"-n"}, 2, "", "lfsqueeze: unrecognized option '-n'\n" + try_help},
        {{"--hel"}, 2, "", "lfsqueeze: unrecognized option '--hel'\n" + try_help},
        {{"a\033[2J\tb\x7f"}, 2, "", "lfsqueeze: extra operand 'a\\033[2J\\011b\\177'\n" + try_help},
        {{std::string(300, 'n')}, 2, "", "lfsqueeze: extra operand '" + std::string(248, 'n') + "...'\n" + try_help},
        // Every byte outside printable ASCII escaped, at each edge of it:
        // C0 and space, tilde and DEL, C1 as bytes, the first byte past C1.
        {{"\x1f \x7e\x7f\x80\x9f\xa0\xff"},
         2,
         "",
         "lfsqueeze: extra operand '\\037 ~\\177\\200\\237\\240\\377'\n" + try_help},
        // UTF-8 too, whatever it holds: C1 as U+009B, a character whose
        // bytes hold a C1 code (U+011B, C4 9B), U+202E (right-to-left
        // override), and an overlong form of ESC.
        {{"\xc2\x9b"
          "2J\xc4\x9b"
          "2J\xe2\x80\xae\xc0\x9b"},
         2,
         "",
         "lfsqueeze: extra operand '\\302\\2332J\\304\\2332J\\342\\200\\256\\300\\233'\n" + try_help},
        // Cut where the next escape does not fit whole, never inside it.
        {{std::string(245, 'n') + "\xe2\x82\xac"},
         2,
         "",
         "lfsqueeze: extra operand '" + std::string(245, 'n') + "...'\n" + try_help},
        {{std::string(244, 'n') + "\xe2\x82\xac"},
         2,
         "",
         "lfsqueeze: extra operand '" + std::string(244, 'n') + "\\342...'\n" + try_help},
    };
    const std::string input = "x\r\ny\r\n";
    for (const auto& c : cases) {
        std::string name = "lfsqueeze";
        for (const std::string& a : c.args) name += " " + a;
        int feed[2];
        ASSERT_EQ(::pipe(feed), 0);
        test_support::write_fully(feed[1], input);
        ::close(feed[1]);
        spawn_options options;
        options.args = c.args;
        options.stdin_fd = feed[0];
        child_process child = spawn(options);
        const auto result = communicate(child, "");
        EXPECT_EQ(result.signal, 0) << name;
        EXPECT_EQ(result.exit_code, c.status) << name;
        EXPECT_EQ(result.err, c.err) << name;
        if (const auto cut = c.out.find("..."); cut != std::string::npos) {
            EXPECT_EQ(result.out.substr(0, cut), c.out.substr(0, cut)) << name;
            EXPECT_TRUE(result.out.ends_with(c.out.substr(cut + 3))) << name << ": " << result.out;
        } else {
            EXPECT_EQ(result.out, c.out) << name;
        }
        // What the child left in its stdin pipe.
        ASSERT_EQ(::fcntl(feed[0], F_SETFL, O_NONBLOCK), 0);
        char left[64];
        const ssize_t n = ::read(feed[0], left, sizeof left);
        ::close(feed[0]);
        EXPECT_EQ(std::string(left, n > 0 ? static_cast<std::size_t>(n) : 0), c.out == "x\ny\n" ? "" : input)
            << name << ": stdin was read";
    }
}

// A refused argument reaches the terminal as printable ASCII alone, with
// each byte of it, alone or inside text, and with UTF-8 that holds controls.
TEST(Cli, RefusedArgumentsShowOnlyPrintableAscii) {
    std::vector<std::string> arguments = {"\xc2\x9b", "\xc4\x9b", "\xe2\x80\xae", "\xc0\x9b"};
    for (int byte = 1; byte <= 0xff; ++byte) {
        const char alone[] = {static_cast<char>(byte), '\0'};
        const char inside[] = {'x', static_cast<char>(byte), 'y', '\0'};
        arguments.emplace_back(alone);
        arguments.emplace_back(inside);
    }
    for (const std::string& argument : arguments) {
        spawn_options options;
        options.args = {argument};
        const auto result = run("", options);
        EXPECT_EQ(result.exit_code, 2);
        const auto odd = std::find_if(result.err.begin(), result.err.end(),
                                      [](unsigned char c) { return c != '\n' && (c < 0x20 || c > 0x7e); });
        EXPECT_TRUE(odd == result.err.end()) << "for an argument of " << argument.size() << " bytes beginning 0x"
                                             << std::hex << int{static_cast<unsigned char>(argument[0])}
                                             << ", the message holds 0x" << int{static_cast<unsigned char>(*odd)};
    }
}

TEST(Cli, StreamsEachReadWithoutHoldingBytesBack) {
    child_process child = spawn({});
    const auto wait = 10s;  // generous bound; the bytes normally arrive at once
    test_support::write_fully(child.stdin_fd, "a\r");
    EXPECT_EQ(test_support::read_for(child.stdout_fd, 2, wait), "a\n");
    // The LF continues the run that the CR began: nothing more comes out.
    test_support::write_fully(child.stdin_fd, "\nb");
    EXPECT_EQ(test_support::read_for(child.stdout_fd, 1, wait), "b");
    test_support::write_fully(child.stdin_fd, "\r\n\r\nc\r");
    EXPECT_EQ(test_support::read_for(child.stdout_fd, 3, wait), "\nc\n");
    const auto result = communicate(child, "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

// The capacity of our ends of the child's stdin and stdout pipes, once the
// child has filtered a line (so it is past its start-up).
std::pair<int, int> pipe_sizes_after_start(const spawn_options& options) {
    child_process child = spawn(options);
    test_support::write_fully(child.stdin_fd, "line\r\n");
    EXPECT_EQ(test_support::read_for(child.stdout_fd, 5, 10s), "line\n");
    const std::pair sizes{::fcntl(child.stdin_fd, F_GETPIPE_SZ), ::fcntl(child.stdout_fd, F_GETPIPE_SZ)};
    const auto result = communicate(child, "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    return sizes;
}

TEST(Cli, PipesAreGrownButNeverShrunk) {
    constexpr int target = LFSQUEEZE_PIPE_KIB * 1024;
    const auto grown = pipe_sizes_after_start({});
    EXPECT_GE(grown.first, target) << "stdin pipe";
    EXPECT_GE(grown.second, target) << "stdout pipe";

    spawn_options larger;
    larger.stdin_pipe_size = larger.stdout_pipe_size = 4 * target;
    const auto kept = pipe_sizes_after_start(larger);
    EXPECT_EQ(kept.first, 4 * target) << "stdin pipe";
    EXPECT_EQ(kept.second, 4 * target) << "stdout pipe";
}

TEST(Cli, WriteToFullDeviceIsReported) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0) << "/dev/full is missing";
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--help"}, {"--version"}}) {
        spawn_options options;
        options.stdout_fd = full;
        options.args = args;
        const auto result = run("some text\r\n", options);
        EXPECT_EQ(result.exit_code, 1) << args.size();
        EXPECT_EQ(result.err, "lfsqueeze: write error: No space left on device\n") << args.size();
    }
    ::close(full);
}

TEST(Cli, ClosedStdoutIsAnErrorOnlyWhenUsed) {
    spawn_options options;
    options.stdout_fd = test_support::closed_fd;
    const auto used = run("text\n", options);
    EXPECT_EQ(used.exit_code, 1);
    EXPECT_EQ(used.err, "lfsqueeze: write error: Bad file descriptor\n");
    const auto unused = run("", options);
    EXPECT_EQ(unused.exit_code, 0);
    EXPECT_EQ(unused.err, "");
}

// A full, non-blocking stderr pipe is waited on: the message still arrives,
// after what the pipe held already. Stdin is a file and stdout /dev/full, so
// the child can only go to sleep waiting for stderr; the pipe is drained once
// it sleeps or has ended.
TEST(Cli, ErrorMessageWaitsForAFullStderr) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0) << "/dev/full is missing";
    const test_support::temp_file input("text\n");
    const int in = input.open_for_reading();
    spawn_options options;
    options.stdin_fd = in;
    options.stdout_fd = full;
    options.full_stderr = true;
    child_process child = spawn(options);
    ::close(full);
    ::close(in);
    const auto state = [&] {
        std::ifstream stat("/proc/" + std::to_string(child.pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close_paren = line.rfind(')');
        return close_paren == std::string::npos || close_paren + 2 >= line.size() ? 'Z' : line[close_paren + 2];
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (state() != 'S' && state() != 'Z' && std::chrono::steady_clock::now() < deadline) ::usleep(1000);
    const auto result = communicate(child, "");
    EXPECT_EQ(result.exit_code, 1);
    const std::size_t filler = result.err.find_first_not_of('f');
    ASSERT_NE(filler, std::string::npos) << "the message was lost";
    EXPECT_EQ(result.err.substr(filler), "lfsqueeze: write error: No space left on device\n");
}

// Standard input and output on one regular file: refused where the output
// would be read back as input or overwrite what is still to be read, before
// anything is written; allowed where it ends on its own. One open file for
// both (`<> f >&0`) is found by asking the kernel, and again where the
// kernel refuses to say (kcmp refused under strace), by moving an offset.
// The file is named by its own path or by a hard link; appending to another
// file is a copy like any other.
TEST(Cli, InputFileIsOutputFile) {
    const std::string small = "one\r\n\r\ntwo\r\n";
    constexpr int one_file = -1;  // out_flags: stdout is stdin's own descriptor, opened <>
    enum output_path { its_path, a_hard_link, another_file };
    const std::string log = "log\n";  // what another file holds before
    const struct {
        const char* name;
        std::string contents;
        output_path output;
        int out_flags;
        bool out_at_end;  // output offset moved to the end of the file
        bool in_at_end;   // input offset too: nothing left to read
        bool refused;
        std::string file_after;   // the input file's contents after
        std::string other_after;  // another file's, where it is the output
    } cases[] = {
        {"append (>>)", small, its_path, O_WRONLY | O_APPEND, false, false, true, small, ""},
        {"append (>>) to a hard link", small, a_hard_link, O_WRONLY | O_APPEND, false, false, true, small, ""},
        {"append (>>) to another file", small, another_file, O_WRONLY | O_APPEND, false, false, false, small,
         log + "one\ntwo\n"},
        {"writing ahead of the reading", small, its_path, O_WRONLY, true, false, true, small, ""},
        {"writing ahead of the reading, through a hard link", small, a_hard_link, O_WRONLY, true, false, true, small,
         ""},
        {"truncated first (>)", small, its_path, O_WRONLY | O_TRUNC, false, false, false, "", ""},
        {"in place (1<>), output trails input", small, its_path, O_RDWR, false, false, false,
         "one\ntwo\n" + small.substr(std::string("one\ntwo\n").size()), ""},
        {"one open file, 1,000 bytes", mixed_text(1000, 4), its_path, one_file, false, false, true, mixed_text(1000, 4),
         ""},
        {"one open file, 400,000 bytes", mixed_text(400000, 5), its_path, one_file, false, false, true,
         mixed_text(400000, 5), ""},
        {"one open file at its end", small, its_path, one_file, false, true, false, small, ""},
    };
    std::vector<std::vector<std::string>> wrappers = {{}};
    if (const std::string why = test_support::strace_unavailable_reason(); why.empty()) {
        wrappers.push_back({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=kcmp:error=EPERM"});
    } else if (test_support::every_test_required()) {
        ADD_FAILURE() << "the check with kcmp refused did not run: " << why << ", and this build requires it";
    }
    for (const auto& wrapper : wrappers) {
        for (const auto& c : cases) {
            const std::string name = c.name + (wrapper.empty() ? ""s : ", kcmp refused");
            const test_support::temp_file file(c.contents);
            const test_support::temp_file other(log);
            std::string out_path = file.path();
            if (c.output == another_file) out_path = other.path();
            if (c.output == a_hard_link) {
                out_path = other.path() + ".link";
                ASSERT_EQ(::link(file.path().c_str(), out_path.c_str()), 0) << name;
            }
            const int in = ::open(file.path().c_str(), (c.out_flags == one_file ? O_RDWR : O_RDONLY) | O_CLOEXEC);
            const int out = c.out_flags == one_file ? in : ::open(out_path.c_str(), c.out_flags | O_CLOEXEC);
            if (c.output == a_hard_link) ::unlink(out_path.c_str());
            ASSERT_GE(in, 0);
            ASSERT_GE(out, 0);
            if (c.out_at_end) ::lseek(out, 0, SEEK_END);
            if (c.in_at_end) ::lseek(in, 0, SEEK_END);
            spawn_options options;
            options.stdin_fd = in;
            options.stdout_fd = out;
            options.wrapper = wrapper;
            options.extra_env = {"ASAN_OPTIONS=detect_leaks=0"};  // no leak check under ptrace
            options.file_size_limit = 16 << 20;                   // a filter that reads its own output stops there
            const auto result = run("", options);
            ::close(in);
            if (out != in) ::close(out);
            EXPECT_EQ(result.exit_code, c.refused ? 1 : 0) << name;
            EXPECT_EQ(result.err, c.refused ? "lfsqueeze: input file is output file\n" : "") << name;
            EXPECT_TRUE(file.contents() == c.file_after) << name << ": file changed";
            if (c.output == another_file) {
                EXPECT_EQ(other.contents(), c.other_after) << name;
            }
        }
    }
}

// Two files on two file systems may have one inode number (each fresh
// tmpfs numbers its first file 2): appending one to the other is a copy.
// The mounts are made in a mount namespace of the test's own (a user
// namespace where the test is not root).
TEST(Cli, AFileOnAnotherFileSystemWithTheSameInodeIsAppendedTo) {
    const std::string script = R"sh(set -eu
        d=$(mktemp -d)
        mkdir "$d/a" "$d/b"
        mount -t tmpfs lfsqueeze-a "$d/a"
        mount -t tmpfs lfsqueeze-b "$d/b"
        printf 'one\r\n\r\ntwo\r\n' >"$d/a/in"
        printf 'log\n' >"$d/b/log"
        [ "$(stat -c %i "$d/a/in")" = "$(stat -c %i "$d/b/log")" ] || { echo "inodes differ" >&2; exit 3; }
        status=0
        "$@" <"$d/a/in" >>"$d/b/log" || status=$?
        cat "$d/b/log"
        umount "$d/a" "$d/b"
        rm -r "$d"
        exit "$status")sh";
    const char* const unshare_flags = ::geteuid() == 0 ? "-m" : "-rm";  // root needs no user namespace
    const std::string unshare = "unshare "s + unshare_flags;
    if (std::system((unshare + " sh -c 'mount -t tmpfs none /mnt' >/dev/null 2>&1").c_str()) != 0) {
        // In a chroot neither can be made (the kernel refuses a user
        // namespace there, and / is no mount point to make private): what
        // the machine cannot do is no missing dependency. Seen from a chroot,
        // no mount has / as its mount point (mountinfo's fifth field).
        bool root_mounted = false;
        std::ifstream mountinfo("/proc/self/mountinfo");
        for (std::string line; !root_mounted && std::getline(mountinfo, line);) {
            std::istringstream fields(line);
            std::string field;
            for (int i = 0; i < 5 && fields >> field; ++i) {
            }
            root_mounted = field == "/";
        }
        if (!root_mounted) GTEST_SKIP() << "no mount namespace can be made where / is no mount point (a chroot)";
        SKIP_IF_UNAVAILABLE("no mount namespace can be made here (" + unshare + ")");
    }
    spawn_options options;
    options.wrapper = {"unshare", unshare_flags, "sh", "-c", script, "sh"};
    const auto result = run("", options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "log\none\ntwo\n");
}

// One open block device as both streams (`<> /dev/loopN >&0`): refused like
// one open regular file, and the device left as it was. The device is a
// loop device over a file of the test's own.
TEST(Cli, OneOpenBlockDeviceIsRefused) {
    const std::string contents = mixed_text(1 << 20, 6);
    const test_support::temp_file backing(contents);
    std::string device;
    if (::geteuid() == 0) {
        if (FILE* p = ::popen(("losetup --find --show " + backing.path() + " 2>/dev/null").c_str(), "r")) {
            char line[256] = {};
            if (std::fgets(line, sizeof line, p) != nullptr) device = line;
            ::pclose(p);
        }
        while (!device.empty() && device.back() == '\n') device.pop_back();
    }
    SKIP_IF_UNAVAILABLE(device.empty() ? "no loop device can be set up here (losetup as root)"s : ""s);
    const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    spawn_options options;
    options.stdin_fd = options.stdout_fd = fd;
    const auto result = fd >= 0 ? run("", options) : test_support::run_result{};
    if (fd >= 0) ::close(fd);
    std::system(("losetup -d " + device).c_str());
    ASSERT_GE(fd, 0) << device;
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "lfsqueeze: input file is output file\n");
    EXPECT_TRUE(backing.contents() == contents) << device << " was written";
}

// A sparse file past 2 GiB and past 4 GiB, where a 32-bit off_t fails:
// breaks at its start, on both sides of 2^31 and 2^32, and at its end.
class sparse_file {
  public:
    explicit sparse_file(long long size) : file_("") {
        const int fd = file_.open_for_writing();
        if (fd < 0 || ::ftruncate(fd, size) != 0) throw std::runtime_error("cannot make a sparse file");
        for (const long long at : {0LL, (1LL << 31) - 2, (1LL << 32) - 2, size - 2}) {
            if (at + 2 <= size && ::pwrite(fd, "\r\n", 2, at) != 2) throw std::runtime_error("pwrite failed");
        }
        ::close(fd);
    }
    const std::string& path() const { return file_.path(); }
    // Size and allocated blocks: a write anywhere in the file changes one.
    std::pair<long long, long long> extent() const {
        struct stat st {};
        if (::stat(path().c_str(), &st) != 0) return {-1, -1};
        return {static_cast<long long>(st.st_size), static_cast<long long>(st.st_blocks)};
    }

  private:
    test_support::temp_file file_;
};

constexpr long long gib = 1LL << 30;

// The refusal at every size: on a 32-bit build without 64-bit offsets the
// file would fail fstat and be appended to without end. A filter that
// writes is stopped by a file size limit a little past the file's size.
TEST(Cli, LargeFileAsItsOwnOutputIsRefused) {
    const struct {
        const char* name;
        int out_flags;
        off_t in_at;   // where the reading starts
        off_t out_at;  // where the output starts
    } cases[] = {
        {"append (>>)", O_WRONLY | O_APPEND, 0, 0},
        {"writing ahead of the reading", O_WRONLY, 0, 4096},
        // Offsets that a 32-bit long would cut: the read offset turned
        // negative, the write offset turned smaller than the read offset.
        {"reading past 2^31, writing ahead", O_WRONLY, (1LL << 31) + 100, (1LL << 31) + 4196},
        {"writing past 2^32, ahead of the reading", O_WRONLY, 8192, (1LL << 32) + 4096},
    };
    for (const long long size : {3 * gib, 5 * gib}) {
        const sparse_file file(size);
        const auto before = file.extent();
        for (const auto& c : cases) {
            const std::string name = c.name + " at "s + std::to_string(size / gib) + " GiB";
            const int in = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
            const int out = ::open(file.path().c_str(), c.out_flags | O_CLOEXEC);
            ASSERT_GE(in, 0);
            ASSERT_GE(out, 0);
            ASSERT_EQ(::lseek(in, c.in_at, SEEK_SET), c.in_at);
            ASSERT_EQ(::lseek(out, c.out_at, SEEK_SET), c.out_at);
            spawn_options options;
            options.stdin_fd = in;
            options.stdout_fd = out;
            options.file_size_limit = size + (1 << 20);
            const auto result = run("", options);
            ::close(in);
            ::close(out);
            EXPECT_EQ(result.signal, 0) << name;
            EXPECT_EQ(result.exit_code, 1) << name;
            EXPECT_EQ(result.err, "lfsqueeze: input file is output file\n") << name;
            EXPECT_EQ(file.extent(), before) << name << ": the file was written";
        }
    }
}

// Pipe growth needs stdin's fstat too, which a 32-bit off_t fails on a
// large file.
TEST(Cli, PipeIsGrownWithALargeFileOnStdin) {
    const sparse_file file(3 * gib);
    const int in = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    spawn_options options;
    options.stdin_fd = in;
    child_process child = spawn(options);
    ::close(in);
    EXPECT_EQ(test_support::read_for(child.stdout_fd, 1, 10s).substr(0, 1), "\n");
    EXPECT_GE(::fcntl(child.stdout_fd, F_GETPIPE_SZ), LFSQUEEZE_PIPE_KIB * 1024);
}  // the child, still writing, is ended here

TEST(Cli, DirectoryAsStdinIsReported) {
    const int dir = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    spawn_options options;
    options.stdin_fd = dir;
    const auto result = run("", options);
    ::close(dir);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "lfsqueeze: read error: Is a directory\n");
}

TEST(Cli, NonBlockingStdinFedSlowlyLosesNothing) {
    const std::string input = mixed_text(20000, 2);
    spawn_options options;
    options.nonblocking_stdin = true;
    child_process child = spawn(options);
    const auto result = communicate(child, input, {.write_chunk = 700, .read_chunk = 1 << 16, .pause = 2ms});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out == model_squeeze(input)) << "output differs from the model";
}

TEST(Cli, NonBlockingStdoutReadSlowlyLosesNothing) {
    // Much more output than the 4 KiB pipe holds, taken a little at a time.
    const std::string input = mixed_text(1 << 20, 3);
    spawn_options options;
    options.nonblocking_stdout = true;
    options.stdout_pipe_size = 4096;
    child_process child = spawn(options);
    const auto result = communicate(child, input, {.write_chunk = 1 << 20, .read_chunk = 3000, .pause = 0ms});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out == model_squeeze(input)) << "output differs from the model";
}

}  // namespace

namespace {

// 1 GiB from a generator through the filter into a reader that only counts:
// the output must be exact in length, however long the stream runs.
TEST(Cli, GibibyteStreamComesOutWhole) {
    // Starts and ends with text, so repeats never join their break runs.
    const std::string pattern = [] {
        std::string p;
        for (int i = 0; p.size() < 64 * 1024 - 64; ++i) {
            p.append("record ").append(std::to_string(i)).append(i % 5 == 0 ? "\r\n\r\n" : "\r\n");
        }
        p.append("end");
        return p;
    }();
    const std::size_t out_per_pattern = model_squeeze(pattern).size();
    const std::size_t repeats = (std::size_t{1} << 30) / pattern.size() + 1;

    child_process child = spawn({});
    const int in = child.stdin_fd;
    const int out = child.stdout_fd;
    ASSERT_EQ(::fcntl(in, F_SETFL, O_NONBLOCK), 0);
    std::size_t sent_patterns = 0;
    std::size_t offset = 0;  // within the pattern being sent
    std::size_t received = 0;
    bool input_open = true;
    std::vector<char> sink(1 << 16);
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (true) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the stream stalled";
        pollfd fds[2] = {{input_open ? in : -1, POLLOUT, 0}, {out, POLLIN, 0}};
        ASSERT_GE(::poll(fds, 2, 1000), 0);
        if (input_open && (fds[0].revents & POLLOUT)) {
            const ssize_t n = ::write(in, pattern.data() + offset, pattern.size() - offset);
            if (n > 0) {
                offset += static_cast<std::size_t>(n);
                if (offset == pattern.size()) {
                    offset = 0;
                    if (++sent_patterns == repeats) {
                        ::close(in);
                        child.stdin_fd = -1;
                        input_open = false;
                    }
                }
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            const ssize_t n = ::read(out, sink.data(), sink.size());
            if (n == 0) break;
            if (n > 0) received += static_cast<std::size_t>(n);
        }
    }
    const auto result = communicate(child, "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(received, repeats * out_per_pattern);
}

}  // namespace
