// The built binary end to end, through real pipes.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <utility>
#include <string>

#include "support/process.h"
#include "support/squeeze_harness.h"
#include "support/temp_file.h"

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

TEST(Cli, LargeInputMatchesTheModelAcrossManyReads) {
    const std::string input = mixed_text(3 << 20, 1);
    const auto result = run(input);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.out == model_squeeze(input)) << "output differs from the model";
    EXPECT_EQ(result.err, "");
}

TEST(Cli, ArgumentsAreIgnoredAndNoFileIsOpened) {
    const test_support::temp_file named("contents of a file named on the command line\n");
    spawn_options options;
    options.args = {named.path(), "--help", "-n", "/nonexistent/file"};
    const auto result = run("x\r\ny\r\n", options);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "x\ny\n");
    EXPECT_EQ(result.err, "");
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
    spawn_options options;
    options.stdout_fd = full;
    const auto result = run("some text\r\n", options);
    ::close(full);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "lfsqueeze: write error: No space left on device\n");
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
// would be read back as input, before anything is written; allowed where it
// ends on its own.
TEST(Cli, InputFileIsOutputFile) {
    const std::string contents = "one\r\n\r\ntwo\r\n";
    const struct {
        const char* name;
        int out_flags;
        bool out_at_end;  // output offset moved to the end of the file
        bool refused;
        std::string file_after;
    } cases[] = {
        {"append (>>)", O_WRONLY | O_APPEND, false, true, contents},
        {"writing ahead of the reading", O_WRONLY, true, true, contents},
        {"truncated first (>)", O_WRONLY | O_TRUNC, false, false, ""},
        {"in place (1<>), output trails input", O_RDWR, false, false,
         "one\ntwo\n" + contents.substr(std::string("one\ntwo\n").size())},
    };
    for (const auto& c : cases) {
        const test_support::temp_file file(contents);
        const int in = file.open_for_reading();
        const int out = ::open(file.path().c_str(), c.out_flags | O_CLOEXEC);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        if (c.out_at_end) ::lseek(out, 0, SEEK_END);
        spawn_options options;
        options.stdin_fd = in;
        options.stdout_fd = out;
        const auto result = run("", options);
        ::close(in);
        ::close(out);
        EXPECT_EQ(result.exit_code, c.refused ? 1 : 0) << c.name;
        EXPECT_EQ(result.err, c.refused ? "lfsqueeze: input file is output file\n" : "") << c.name;
        std::ifstream f(file.path(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), c.file_after) << c.name;
    }
}

// A sparse file past 2 GiB and past 4 GiB, where a 32-bit off_t fails:
// breaks at its start, on both sides of 2^31 and 2^32, and at its end.
class sparse_file {
public:
    explicit sparse_file(long long size) : file_("") {
        const int fd = ::open(file_.path().c_str(), O_WRONLY | O_CLOEXEC);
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
        off_t out_at;  // where the output starts
    } cases[] = {
        {"append (>>)", O_WRONLY | O_APPEND, 0},
        {"writing ahead of the reading", O_WRONLY, 4096},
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
