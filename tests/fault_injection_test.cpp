// The binary under injected read and write faults. Faults are injected with
// strace, aimed at the filter's own reads of stdin and writes to stdout: a
// first traced run finds where those calls fall among all the process's
// reads and writes (the loader's and any sanitizer runtime's included).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/squeeze_harness.h"
#include "support/temp_file.h"

namespace {

using namespace std::chrono_literals;
using test_support::communicate;
using test_support::mixed_text;
using test_support::model_squeeze;
using test_support::spawn;
using test_support::spawn_options;
using test_support::temp_file;

// Why strace cannot be used here, or "" when it can.
std::string strace_unavailable_reason() {
    static const std::string reason = [] {
        if (LFSQUEEZE_EMULATED) return std::string("the binary runs under an emulator, whose own calls strace would see");
        if (std::system("command -v strace >/dev/null 2>&1") != 0) return std::string("strace is not installed");
        if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) {
            return std::string("strace cannot trace here (ptrace not permitted)");
        }
        return std::string();
    }();
    return reason;
}

// Skips where strace cannot run, unless the build requires every test to run.
#define SKIP_WITHOUT_STRACE()                                                           \
    do {                                                                                \
        if (const std::string why = strace_unavailable_reason(); !why.empty()) {        \
            if (LFSQUEEZE_STRACE_REQUIRED && !LFSQUEEZE_EMULATED) FAIL() << why << ", and this build requires it"; \
            GTEST_SKIP() << why;                                                        \
        }                                                                               \
    } while (0)

// Sanitizer runtimes cannot check for leaks under ptrace; the filter itself
// reads no environment, so this changes nothing else.
const std::vector<std::string> traced_env = {"ASAN_OPTIONS=detect_leaks=0"};

struct traced_call {
    std::string name;  // "read", "write", "poll", "close", ...
    int fd;            // the descriptor the call is on (for poll, the first one polled)
    long requested;    // read and write: the count argument
    long result;
    std::string args;
};

// The calls of one run, in order, from strace's log.
std::vector<traced_call> parse_strace_log(const std::string& path) {
    std::ifstream log(path);
    const std::regex call(R"(^(\w+)\((.*)\)\s+=\s+(-?\d+))");
    const std::regex first_fd(R"(^\[?\{?(?:fd=)?(\d+))");
    const std::regex last_number(R"((\d+)$)");
    std::vector<traced_call> calls;
    for (std::string line; std::getline(log, line);) {
        std::smatch m, fd, count;
        if (!std::regex_search(line, m, call)) continue;
        const std::string args = m[2];
        if (!std::regex_search(args, fd, first_fd)) continue;
        const bool sized = m[1] == "read" || m[1] == "write";
        if (sized && !std::regex_search(args, count, last_number)) continue;
        calls.push_back({m[1], std::stoi(fd[1]), sized ? std::stol(count[1]) : 0, std::stol(m[3]), args});
    }
    return calls;
}

// strace's 1-based count, among all calls of `name`, of the nth call on fd.
int invocation_of(const std::vector<traced_call>& calls, const std::string& name, int fd, int nth) {
    int count = 0;
    int on_fd = 0;
    for (const traced_call& c : calls) {
        if (c.name != name) continue;
        ++count;
        if (c.fd == fd && ++on_fd == nth) return count;
    }
    return -1;
}

// True when each failed `name` call on fd is followed by a poll of fd
// before that call is tried again.
bool every_failure_waits_in_poll(const std::vector<traced_call>& calls, const std::string& name, int fd) {
    bool waiting = false;  // a failure not yet followed by its poll
    for (const traced_call& c : calls) {
        if (c.fd != fd) continue;
        if (c.name == "poll") waiting = false;
        if (c.name != name) continue;
        if (waiting) return false;
        waiting = c.result < 0;
    }
    return !waiting;
}

struct traced_run {
    test_support::run_result result;
    std::vector<traced_call> calls;
};

// Runs the filter under strace with the given extra strace arguments; stdin
// from a file when stdin_file is set, else from a pipe fed with input.
traced_run run_traced(const std::vector<std::string>& strace_args, const temp_file* stdin_file,
                      const std::string& input, spawn_options options = {}, test_support::pacing pace = {}) {
    const temp_file log("");
    options.wrapper = {"strace", "-qq", "-o", log.path(), "-e", "trace=read,write,poll,close,fcntl"};
    options.wrapper.insert(options.wrapper.end(), strace_args.begin(), strace_args.end());
    options.wrapper.push_back("--");
    options.extra_env = traced_env;
    int stdin_fd = -1;
    if (stdin_file != nullptr) {
        stdin_fd = stdin_file->open_for_reading();
        options.stdin_fd = stdin_fd;
    }
    auto child = spawn(options);
    traced_run run{communicate(child, input, pace), {}};
    if (stdin_fd >= 0) ::close(stdin_fd);
    run.calls = parse_strace_log(log.path());
    return run;
}

std::string when(int first, int last) { return ":when=" + std::to_string(first) + ".." + std::to_string(last); }

// Counts of the calls on fd that failed, or (want_zero) that returned 0.
int calls_that(const traced_run& run, const std::string& name, int fd, bool want_zero = false) {
    int n = 0;
    for (const traced_call& c : run.calls) n += c.name == name && c.fd == fd && (want_zero ? c.result == 0 : c.result < 0);
    return n;
}

// Injects faults where a plain traced run shows the filter's own calls:
// injections() turns that run into strace arguments, landed() says whether
// they hit the filter's calls in the faulty run. The loader's and a sanitizer
// runtime's calls can differ in number from one run to the next, which moves
// the filter's; so a faulty run whose injections missed is made again, from
// a new plain run, up to three times.
template <class Injections, class Landed>
traced_run run_injected(Injections injections, Landed landed, const temp_file* stdin_file, const std::string& input,
                        const spawn_options& options = {}, test_support::pacing pace = {}) {
    traced_run faulty;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const traced_run plain = run_traced({}, stdin_file, input, options, pace);
        EXPECT_EQ(plain.result.exit_code, 0) << plain.result.err;
        faulty = run_traced(injections(plain), stdin_file, input, options, pace);
        if (landed(faulty)) return faulty;
    }
    ADD_FAILURE() << "three times the injected faults missed the filter's own calls";
    return faulty;
}

TEST(FaultInjection, ReadErrorMidInputKeepsWhatWasReadAndFails) {
    SKIP_WITHOUT_STRACE();
    const std::string input = mixed_text(1 << 20, 1);
    const temp_file file(input);

    long read_before = 0;  // by the two reads that succeed
    const traced_run faulty = run_injected(
        [&](const traced_run& plain) {
            const int third_read = invocation_of(plain.calls, "read", 0, 3);
            EXPECT_GT(third_read, 0) << "the input did not take three reads";
            read_before = 0;
            int stdin_reads = 0;
            for (const auto& c : plain.calls) {
                if (c.name == "read" && c.fd == 0 && ++stdin_reads <= 2) read_before += c.result;
            }
            return std::vector<std::string>{"-e", "inject=read:error=EIO" + when(third_read, third_read)};
        },
        [](const traced_run& run) { return calls_that(run, "read", 0) == 1; }, &file, "");
    EXPECT_EQ(faulty.result.exit_code, 1);
    EXPECT_EQ(faulty.result.err, "lfsqueeze: read error: Input/output error\n");
    EXPECT_TRUE(faulty.result.out == model_squeeze(std::string_view(input).substr(0, read_before)))
        << "stdout is not exactly the output of the " << read_before << " bytes read before the error";
}

// Interrupted and would-block calls, on the first reads and writes of the
// filter's own: they must be retried without losing or repeating a byte.
TEST(FaultInjection, RetryableErrorsLoseNothing) {
    SKIP_WITHOUT_STRACE();
    const std::string input = mixed_text(600 * 1024, 2);
    const temp_file file(input);
    for (const char* error : {"EINTR", "EAGAIN"}) {
        const std::string e(error);
        const traced_run run = run_injected(
            [&](const traced_run& plain) {
                const int first_read = invocation_of(plain.calls, "read", 0, 1);
                const int first_write = invocation_of(plain.calls, "write", 1, 1);
                EXPECT_GT(first_read, 0);
                EXPECT_GT(first_write, 0);
                return std::vector<std::string>{"-e", "inject=read:error=" + e + when(first_read, first_read + 3), "-e",
                                                "inject=write:error=" + e + when(first_write, first_write + 3)};
            },
            [](const traced_run& r) { return calls_that(r, "read", 0) == 4 && calls_that(r, "write", 1) == 4; },
            &file, "");
        EXPECT_EQ(run.result.exit_code, 0) << error;
        EXPECT_EQ(run.result.err, "") << error;
        EXPECT_TRUE(run.result.out == model_squeeze(input)) << "output differs after injected " << error;
        if (e == "EAGAIN") {
            EXPECT_TRUE(every_failure_waits_in_poll(run.calls, "read", 0)) << "a read was retried without waiting";
            EXPECT_TRUE(every_failure_waits_in_poll(run.calls, "write", 1)) << "a write was retried without waiting";
        }
    }
}

// Faults that must be reported, each on the filter's first call of its kind
// on stdout: a write that takes nothing, and a write error the file system
// reports only at close.
TEST(FaultInjection, WritesThatFailLateOrTakeNothingAreReported) {
    SKIP_WITHOUT_STRACE();
    const std::string input = mixed_text(300 * 1024, 4);
    const temp_file file(input);
    const struct {
        const char* call;
        const char* injection;
        bool returns_zero;
        const char* message;
    } cases[] = {
        {"write", "retval=0", true, "lfsqueeze: write error: No space left on device\n"},
        {"close", "error=EIO", false, "lfsqueeze: write error: Input/output error\n"},
    };
    for (const auto& c : cases) {
        const traced_run run = run_injected(
            [&](const traced_run& plain) {
                const int nth = invocation_of(plain.calls, c.call, 1, 1);
                EXPECT_GT(nth, 0) << "no " << c.call << " of stdout in the trace";
                return std::vector<std::string>{"-e", std::string("inject=") + c.call + ":" + c.injection + when(nth, nth)};
            },
            [&](const traced_run& r) { return calls_that(r, c.call, 1, c.returns_zero) == 1; }, &file, "");
        EXPECT_EQ(run.result.signal, 0) << c.call << " " << c.injection;
        EXPECT_EQ(run.result.exit_code, 1) << c.call << " " << c.injection;
        EXPECT_EQ(run.result.err, c.message) << c.call << " " << c.injection;
    }
}

TEST(FaultInjection, ShortWritesToASlowPipeAreCompleted) {
    SKIP_WITHOUT_STRACE();
    const std::string input = mixed_text(2 << 20, 3);  // several times the grown pipe
    spawn_options options;
    options.nonblocking_stdout = true;
    const traced_run run = run_traced({}, nullptr, input, options,
                                      {.write_chunk = 1 << 16, .read_chunk = 1000, .fill_stdout_first = true});
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.result.err, "");
    EXPECT_TRUE(run.result.out == model_squeeze(input)) << "output differs from the model";
    int short_writes = 0;
    for (const auto& c : run.calls) {
        if (c.name == "write" && c.fd == 1 && c.result > 0 && c.result < c.requested) ++short_writes;
    }
    EXPECT_GT(short_writes, 0) << "no write came back short; the test did not exercise the loop";
}

// The pipes cannot be grown (the user's pipe allowance is used up): the
// filter goes on, silently, with the pipes as they were.
TEST(FaultInjection, RefusedPipeGrowthIsIgnored) {
    SKIP_WITHOUT_STRACE();
    const std::string input = mixed_text(1 << 20, 5);
    spawn_options options;
    options.stdout_pipe_size = 64 * 1024;
    const auto refusals = [](const traced_run& r) {
        int n = 0;
        for (const auto& c : r.calls) n += c.name == "fcntl" && c.result < 0;
        return n;
    };
    const traced_run run = run_injected(
        [](const traced_run& plain) {
            std::vector<int> grows;  // strace's counts, among fcntl calls, of those that grow a pipe
            int fcntls = 0;
            for (const auto& c : plain.calls) {
                if (c.name != "fcntl") continue;
                ++fcntls;
                if (c.args.find("F_SETPIPE_SZ") != std::string::npos) grows.push_back(fcntls);
            }
            EXPECT_EQ(grows.size(), 2u) << "expected the filter to grow its stdin and stdout pipes";
            if (grows.size() != 2) return std::vector<std::string>{};
            const std::string range = std::to_string(grows[0]) + ".." + std::to_string(grows[1]) + "+" +
                                      std::to_string(grows[1] - grows[0]);
            return std::vector<std::string>{"-e", "inject=fcntl:error=EPERM:when=" + range};
        },
        [&](const traced_run& r) { return refusals(r) == 2; }, nullptr, input, options);
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.result.err, "");
    EXPECT_TRUE(run.result.out == model_squeeze(input)) << "output differs from the model";
    EXPECT_EQ(refusals(run), 2) << "the refusals did not both land";
}

}  // namespace

// These need no strace: a reader that has gone away.
TEST(BrokenPipe, WithSigpipeIgnoredIsAWriteError) {
    spawn_options options;
    options.ignore_sigpipe = true;
    auto child = spawn(options);
    ::close(child.stdout_fd);
    child.stdout_fd = -1;
    const auto result = communicate(child, std::string(1 << 20, 'x'), {}, std::chrono::seconds(30));
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "lfsqueeze: write error: Broken pipe\n");
}

TEST(BrokenPipe, WithDefaultSigpipeEndsQuietly) {
    auto child = spawn({});
    ::close(child.stdout_fd);
    child.stdout_fd = -1;
    const auto result = communicate(child, std::string(1 << 20, 'x'), {}, std::chrono::seconds(30));
    EXPECT_EQ(result.signal, SIGPIPE);
    EXPECT_EQ(result.err, "");
}
