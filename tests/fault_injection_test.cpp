// The binary under injected read and write faults. Faults are injected with
// strace, which traces only the calls on the filter's stdin and stdout (-P,
// by the file's path or the pipe's "pipe:[INODE]"), so strace's count of a
// call names the filter's own nth read or write there: the loader's and a
// sanitizer runtime's calls, which vary from run to run, are not counted.
// When a test fails it prints what was injected and the traced calls.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/squeeze_harness.h"
#include "support/temp_file.h"
#include "support/unavailable.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test_support::communicate;
using test_support::mixed_text;
using test_support::model_squeeze;
using test_support::spawn;
using test_support::spawn_options;
using test_support::temp_file;

// Sanitizer runtimes cannot check for leaks under ptrace; the filter itself
// reads no environment, so this changes nothing else.
const std::vector<std::string> traced_env = {"ASAN_OPTIONS=detect_leaks=0"};

struct traced_call {
    long thread;       // the thread that made it
    std::string name;  // "read", "write" (writev too), "poll", "close", ...
    int fd;            // the descriptor the call is on (for poll, the first one polled)
    long requested;    // read and write: the count argument
    long offset;       // read: where it read (where the reads before ended)
    long result;
    std::string args;
    bool injected;     // strace made its result
    std::string line;  // as strace logged it
};

// The calls of one run, in the order they returned, from strace's log. A
// call that another thread's call interrupted in the log ("<unfinished
// ...>", then "<... NAME resumed>") is put together again; a writev is a
// write of its pieces.
std::vector<traced_call> parse_strace_log(const std::string& path) {
    std::ifstream log(path);
    const std::regex thread_prefix(R"(^(\d+)\s+)");
    const std::regex resumed(R"(^<\.\.\. \w+ resumed>\s*)");
    const std::regex call(R"(^(\w+)\((.*)\)\s+=\s+(-?\d+))");
    const std::regex first_fd(R"(^\[?\{?(?:fd=)?(\d+))");
    const std::regex last_number(R"((\d+)$)");
    const std::regex piece_length(R"(iov_len=(\d+))");
    std::vector<traced_call> calls;
    std::map<int, long> read_offset;         // by descriptor: where plain reads have got to
    std::map<long, std::string> unfinished;  // by thread: the start of its call
    for (std::string line; std::getline(log, line);) {
        std::smatch m, fd, count, prefix;
        long thread = 0;
        if (std::regex_search(line, prefix, thread_prefix)) {
            thread = std::stol(prefix[1]);
            line = prefix.suffix();
        }
        if (const auto cut = line.find(" <unfinished ...>"); cut != std::string::npos) {
            unfinished[thread] = line.substr(0, cut);
            continue;
        }
        if (std::regex_search(line, m, resumed)) {
            line = unfinished[thread] + std::string(m.suffix());
            unfinished.erase(thread);
        }
        if (!std::regex_search(line, m, call)) continue;
        const std::string args = m[2];
        if (!std::regex_search(args, fd, first_fd)) continue;
        const bool gathered = m[1] == "writev";
        const bool sized = m[1] == "read" || m[1] == "write";
        if (sized && !std::regex_search(args, count, last_number)) continue;
        long requested = sized ? std::stol(count[1]) : 0;
        if (gathered) {  // what its pieces add up to
            for (std::sregex_iterator i(args.begin(), args.end(), piece_length), end; i != end; ++i) {
                requested += std::stol((*i)[1]);
            }
        }
        const int on = std::stoi(fd[1]);
        const long result = std::stol(m[3]);
        long offset = 0;
        if (m[1] == "read") {
            offset = read_offset[on];
            if (result > 0) read_offset[on] += result;
        }
        calls.push_back({thread, gathered ? std::string("write") : std::string(m[1]), on, requested, offset, result,
                         args, line.find("(INJECTED)") != std::string::npos, line});
    }
    return calls;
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
    std::vector<std::string> injected;  // the strace arguments that injected faults
    test_support::run_result result;
    std::vector<traced_call> calls;
    long stdin_offset = -1;  // where the filter left a file on stdin
};

// What a run injected and the calls around each injection (all of them in a
// short trace), for the message of a failed test.
std::string describe(const traced_run& run) {
    std::string text = "injected with:";
    for (const std::string& a : run.injected) text += " " + a;
    if (run.injected.empty()) text += " (nothing)";
    text += "\nexit " + std::to_string(run.result.exit_code) + ", signal " + std::to_string(run.result.signal) +
            ", stderr \"" + run.result.err + "\"\n";
    const std::size_t n = run.calls.size();
    std::vector<bool> shown(n, n <= 40);
    int injections = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!run.calls[i].injected) continue;
        ++injections;
        for (std::size_t j = i < 6 ? 0 : i - 6; j < std::min(n, i + 7); ++j) shown[j] = true;
    }
    text += "traced calls on stdin and stdout: " + std::to_string(n) + ", " + std::to_string(injections) +
            " of them injected" + (n > 40 ? "; those around each injection:\n" : ":\n");
    bool gap = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!shown[i]) {
            gap = true;
            continue;
        }
        if (gap) text += "  ...\n";
        gap = false;
        text += "  " + std::to_string(i + 1) + ": " + run.calls[i].line + "\n";
    }
    if (gap) text += "  ...\n";
    return text;
}

// Runs the filter under strace, tracing the calls on its stdin and stdout,
// with the given injections; stdin from a file when stdin_file is set, else
// from a pipe fed with input; stdout to a file when stdout_file is set (its
// contents are the run's out), else to a pipe or, with
// options.stdout_terminal, a terminal.
traced_run run_traced(const std::vector<std::string>& injections, const temp_file* stdin_file, const std::string& input,
                      spawn_options options = {}, test_support::pacing pace = {},
                      const temp_file* stdout_file = nullptr) {
    const temp_file log("");
    options.wrapper = {
        "strace", "-f",      "-qq", "-o",      log.path(), "-e", "trace=read,write,writev,poll,close,fcntl",
        "-P",     "{stdin}", "-P",  "{stdout}"};
    for (const std::string& i : injections) options.wrapper.insert(options.wrapper.end(), {"-e", i});
    options.wrapper.push_back("--");
    options.extra_env = traced_env;
    int stdin_fd = -1;
    if (stdin_file != nullptr) {
        stdin_fd = stdin_file->open_for_reading();
        options.stdin_fd = stdin_fd;
    }
    int stdout_fd = -1;
    if (stdout_file != nullptr) {
        stdout_fd = ::open(stdout_file->path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        options.stdout_fd = stdout_fd;
    }
    auto child = spawn(options);
    traced_run run{injections, communicate(child, input, pace), {}};
    if (stdin_fd >= 0) {
        run.stdin_offset = ::lseek(stdin_fd, 0, SEEK_CUR);
        ::close(stdin_fd);
    }
    if (stdout_fd >= 0) {
        ::close(stdout_fd);
        run.result.out = stdout_file->contents();
    }
    run.calls = parse_strace_log(log.path());
    return run;
}

// Where stdout goes: a pipe; a regular file, where the output is gathered
// into whole blocks; a terminal; /dev/null. Stdin is the input's file, or
// for the last a pipe fed with it (into a file, whatever has come is
// written before a read that would wait).
struct output_kind {
    const char* name;
    bool to_file;
    bool to_terminal;
    bool to_null;
    bool from_pipe;
};
constexpr output_kind outputs[] = {{"stdout a pipe", false, false, false, false},
                                   {"stdout a file", true, false, false, false},
                                   {"stdout a terminal", false, true, false, false},
                                   {"stdout /dev/null", false, false, true, false},
                                   {"stdin a pipe, stdout a file", true, false, false, true}};

// Runs the filter as run_traced does, on the input in the file `input`, with
// stdin and stdout as `o` says.
traced_run run_traced_to(const output_kind& o, const std::vector<std::string>& injections, const temp_file& input,
                         spawn_options options = {}) {
    const temp_file output("");
    options.stdout_terminal = o.to_terminal;
    const int null_fd = o.to_null ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    if (o.to_null) options.stdout_fd = null_fd;
    traced_run run = run_traced(injections, o.from_pipe ? nullptr : &input, o.from_pipe ? input.contents() : "",
                                options, {}, o.to_file ? &output : nullptr);
    if (null_fd >= 0) ::close(null_fd);
    return run;
}

// The threads that read stdin.
std::size_t reading_threads(const traced_run& run) {
    std::set<long> threads;
    for (const traced_call& c : run.calls) {
        if (c.name == "read" && c.fd == 0) threads.insert(c.thread);
    }
    return threads.size();
}

// Calls of `name` on fd: all, or only those injected.
int calls_of(const traced_run& run, const std::string& name, int fd, bool only_injected = true) {
    int n = 0;
    for (const traced_call& c : run.calls) n += c.name == name && c.fd == fd && (c.injected || !only_injected);
    return n;
}

// What each call of `name` on fd returned, in order.
std::vector<long> results_of(const traced_run& run, const std::string& name, int fd) {
    std::vector<long> results;
    for (const traced_call& c : run.calls) {
        if (c.name == name && c.fd == fd) results.push_back(c.result);
    }
    return results;
}

// What the writes to stdout that succeeded took, in all.
long written(const traced_run& run) {
    long n = 0;
    for (const auto& c : run.calls) n += c.name == "write" && c.fd == 1 && c.result > 0 ? c.result : 0;
    return n;
}

constexpr long block = LFSQUEEZE_BUFFER_KIB * 1024;

TEST(FaultInjection, ReadErrorMidInputKeepsWhatWasReadAndFails) {
    SKIP_WITHOUT_STRACE();
    const std::string input = mixed_text(2 << 20, 1);
    const temp_file file(input);

    for (const output_kind& o : outputs) {
        SCOPED_TRACE(o.name);
        const traced_run run = run_traced_to(o, {"inject=read:error=EIO:when=3"}, file);
        SCOPED_TRACE(describe(run));
        ASSERT_EQ(calls_of(run, "read", 0), 1) << "the third read of stdin did not fail";
        long read_before = static_cast<long>(input.size());  // where the read that failed would have read
        for (const auto& c : run.calls) {
            if (c.name == "read" && c.fd == 0 && c.injected) read_before = c.offset;
        }
        EXPECT_EQ(run.result.exit_code, 1);
        EXPECT_EQ(run.result.err, "lfsqueeze: read error: Input/output error\n");
        const std::string expected = model_squeeze(std::string_view(input).substr(0, read_before));
        EXPECT_EQ(written(run), static_cast<long>(expected.size())) << "not all that was read was written";
        EXPECT_TRUE(o.to_null || run.result.out == expected)
            << "stdout is not exactly the output of the " << read_before << " bytes before the failed read";
    }
}

// One thread, and each read's output written before the next read, but
// into a regular file, where it is gathered into writes of a whole block:
// from a file all but the last; from a pipe, writes that end on the file's
// block boundaries, of at most a block, but those of what was pending when
// a poll found nothing more waiting, which come before the next read, and
// the last. Stdin left at the file's end. The inputs end
// inside a block, and drop bytes in every block or in none, or most of
// every read's.
TEST(FaultInjection, WritesFollowTheReadsOrFillWholeBlocks) {
    SKIP_WITHOUT_STRACE();
    const std::string dense = mixed_text(10 * block + 1000, 6);
    const std::string plain = std::string(10 * block + 999, 'x') + "\r\n";  // nothing to drop
    std::string few_kept;  // under a third of each read kept: gathering runs out of room for reads
    for (int i = 0; few_kept.size() < 10 * block + 1234; ++i)
        few_kept += std::to_string(i) + "\r\n\r\n\n\r\r\n\n\n\r\r";
    const temp_file dense_file(dense), plain_file(plain), few_kept_file(few_kept);
    for (const auto& [input, file, name] : {std::tuple{&dense, &dense_file, "dense text"},
                                            {&plain, &plain_file, "plain text"},
                                            {&few_kept, &few_kept_file, "text of few bytes kept"}}) {
        for (const output_kind& o : outputs) {
            SCOPED_TRACE(o.name + std::string(", ") + name);
            const traced_run run = run_traced_to(o, {}, *file);
            SCOPED_TRACE(describe(run));
            const std::string expected = model_squeeze(*input);
            EXPECT_EQ(run.result.exit_code, 0);
            EXPECT_TRUE(o.to_null || run.result.out == expected) << "output differs from the model";
            EXPECT_EQ(written(run), static_cast<long>(expected.size()));
            EXPECT_EQ(reading_threads(run), 1u) << "threads that read stdin";
            if (!o.from_pipe) {
                EXPECT_EQ(run.stdin_offset, static_cast<long>(input->size()))
                    << "stdin not left at the end of the file";
            }
            std::size_t last_read = 0;  // the last read that brought data
            for (std::size_t i = 0; i < run.calls.size(); ++i) {
                if (run.calls[i].name == "read" && run.calls[i].fd == 0 && run.calls[i].result > 0) last_read = i;
            }
            std::vector<long> writes;
            long file_at = 0;  // where in the output file the next write lands
            bool read_not_written = false;
            bool found_waiting = false;  // the last poll of stdin found nothing waiting
            for (const traced_call& call : run.calls) {
                if (call.name == "poll" && call.fd == 0) {
                    found_waiting = call.result == 0;
                } else if (call.name == "read" && call.fd == 0 && call.result > 0) {
                    EXPECT_TRUE((o.to_file && !found_waiting) || !read_not_written)
                        << "a read's output waited past the next read: " << call.line;
                    read_not_written = true;
                    found_waiting = false;
                } else if (call.name == "write" && call.fd == 1) {
                    const bool final = &call > &run.calls[last_read];
                    const bool to_boundary = call.result <= block && (file_at + call.result) % block == 0;
                    EXPECT_TRUE(!o.from_pipe || to_boundary || found_waiting || final)
                        << "a write into the file that ends inside a block, with input waiting: " << call.line;
                    file_at += call.result > 0 ? call.result : 0;
                    writes.push_back(call.result);
                    read_not_written = false;
                }
            }
            ASSERT_FALSE(writes.empty());
            if (o.to_file && !o.from_pipe) {
                EXPECT_EQ(writes.size(), static_cast<std::size_t>(expected.size() + block - 1) / block);
                for (std::size_t i = 0; i + 1 < writes.size(); ++i) EXPECT_EQ(writes[i], block) << "write " << i;
            }
        }
    }
}

// Output that starts inside a block of the file (appended to a file of
// 1,000 bytes): the first write comes to the block's end, and the rest are
// whole blocks of the file, but the last.
TEST(FaultInjection, WritesIntoAFileEndOnItsBlocks) {
    SKIP_WITHOUT_STRACE();
    const std::string input = std::string(3 * block + 500, 'x');  // nothing to drop
    const std::string before(1000, 'b');
    const temp_file in(input), out(before);
    spawn_options options;
    const int out_fd = ::open(out.path().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    options.stdout_fd = out_fd;
    const traced_run run = run_traced({}, &in, "", options);
    ::close(out_fd);
    SCOPED_TRACE(describe(run));
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_TRUE(out.contents() == before + input) << "the file is not what it held and the output";
    const std::vector<long> writes = results_of(run, "write", 1);
    const long first = block - static_cast<long>(before.size());
    EXPECT_EQ(writes, (std::vector<long>{first, block, block, static_cast<long>(input.size()) - first - 2 * block}));
}

// A file that grows while it is read: more comes after a read that came
// short. The fourth and sixth reads start late (strace delays them), and
// the file grows before each, so the third and fifth come short and are
// followed by more. Every piece added begins and ends with a line break,
// so the rule's state must be carried across the short reads. The output
// is the model's of all the file, each read's after a short one written
// before the next read (gathering ends there), and stdin left at its end.
TEST(FaultInjection, AFileThatGrowsWhileItIsReadIsFollowed) {
    SKIP_WITHOUT_STRACE();
    const std::string start = mixed_text(2 * block + 498, 7) + "\r\n";
    const std::string more[] = {"\r\n" + mixed_text(block + 700, 8) + "\r\n", "\n\r" + mixed_text(300, 9) + "\r"};
    // Each run takes a few seconds, mostly waiting: the outputs are tried at once.
    const auto try_output = [&start, &more](const output_kind& o) {
        SCOPED_TRACE(o.name);
        bool covered = false;   // a short read was followed by more, as planned
        std::string last_miss;  // what the last run that missed the plan read
        for (int attempt = 0; attempt < 3 && !covered; ++attempt) {
            const temp_file file(start);
            std::thread grow([&file, &more] {
                std::this_thread::sleep_for(300ms);
                for (const std::string& piece : more) {
                    std::ofstream(file.path(), std::ios::binary | std::ios::app) << piece;
                    std::this_thread::sleep_for(1200ms);
                }
            });
            const traced_run run = run_traced_to(o, {"inject=read:delay_enter=1000000:when=4..6+2"}, file);
            grow.join();
            SCOPED_TRACE(describe(run));
            const std::vector<long> reads = results_of(run, "read", 0);
            covered = reads.size() == 7 && reads[2] == 500 && reads[3] == block && reads[4] == 704 && reads[5] == 303;
            // Whether or not the file grew between the reads as planned, the
            // output is the model's of what was read, and stdin is left
            // where the reads ended: as planned, at the end of all of it.
            const std::string all = start + more[0] + more[1];
            long read = 0;
            for (const long r : reads) read += r > 0 ? r : 0;
            const std::string expected = model_squeeze(std::string_view(all).substr(0, static_cast<std::size_t>(read)));
            EXPECT_EQ(run.result.exit_code, 0);
            EXPECT_EQ(run.result.err, "");
            EXPECT_TRUE(o.to_null || run.result.out == expected) << "output differs from the model";
            EXPECT_EQ(written(run), static_cast<long>(expected.size()));
            EXPECT_EQ(run.stdin_offset, read) << "stdin not left where the reads ended";
            if (covered) {
                EXPECT_EQ(read, static_cast<long>(all.size())) << "the file was not read to its end";
            }
            if (!covered) {
                std::string seen;
                for (const long r : reads) seen += " " + std::to_string(r);
                last_miss = "reads of" + seen + " where 7 were planned, the third to sixth of 500, " +
                            std::to_string(block) + ", 704 and 303 bytes";
                continue;
            }
            bool short_read = false, read_not_written = false;
            for (const traced_call& c : run.calls) {
                if (c.name == "read" && c.fd == 0 && c.result > 0) {
                    EXPECT_FALSE(short_read && read_not_written)
                        << "after a short read, a read's output waited past the next read: " << c.line;
                    short_read = short_read || c.result < block;
                    read_not_written = true;
                } else if (c.name == "write" && c.fd == 1) {
                    read_not_written = false;
                }
            }
        }
        EXPECT_TRUE(covered) << "in 3 tries the file never grew between the reads as planned (strace's delays did "
                                "not land between the appends): the last run had "
                             << last_miss;
    };
    std::vector<std::thread> runs;
    for (const output_kind& o : outputs) {
        if (!o.from_pipe) runs.emplace_back(try_output, std::cref(o));
    }
    for (std::thread& t : runs) t.join();
}

// Interrupted and would-block calls, on the first reads and writes: they
// must be retried without losing or repeating a byte.
TEST(FaultInjection, RetryableErrorsLoseNothing) {
    SKIP_WITHOUT_STRACE();
    const std::string input = mixed_text(2 << 20, 2);
    const temp_file file(input);
    for (const auto& [o, e] : {std::pair{outputs[0], "EINTR"},
                               {outputs[0], "EAGAIN"},
                               {outputs[1], "EINTR"},
                               {outputs[1], "EAGAIN"},
                               {outputs[2], "EINTR"},
                               {outputs[4], "EINTR"},
                               {outputs[4], "EAGAIN"}}) {
        SCOPED_TRACE(o.name);
        const traced_run run = run_traced_to(
            o, {"inject=read:error="s + e + ":when=1..4", "inject=write,writev:error="s + e + ":when=1..4"}, file);
        SCOPED_TRACE(describe(run));
        // The first four calls of each kind fail (write and writev are counted apart).
        std::set<std::string> writers;
        for (const traced_call& c : run.calls) {
            if (c.name == "write" && c.fd == 1) writers.insert(c.line.substr(0, c.line.find('(')));
        }
        EXPECT_EQ(calls_of(run, "read", 0), 4) << "not every injection into the reads of stdin landed";
        EXPECT_EQ(calls_of(run, "write", 1), 4 * static_cast<int>(writers.size()))
            << "not every injection into the writes to stdout landed";
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.result.err, "");
        EXPECT_TRUE(run.result.out == model_squeeze(input)) << "output differs after injected " << e;
        if (e == "EAGAIN"s) {
            EXPECT_TRUE(every_failure_waits_in_poll(run.calls, "read", 0)) << "a read was retried without waiting";
            EXPECT_TRUE(every_failure_waits_in_poll(run.calls, "write", 1)) << "a write was retried without waiting";
        }
    }
}

// A write error mid-output, on the third write: reported once, with status
// 1, and what was written before it exact. The inputs: many blocks' worth
// of dense text, and into a file, two blocks and a tail of plain text,
// where the third write is the last.
TEST(FaultInjection, WriteErrorMidOutputKeepsWhatWasWritten) {
    SKIP_WITHOUT_STRACE();
    const std::string dense = mixed_text(2 << 20, 5);
    const std::string tail = std::string(2 * block + 1000, 'x');
    const temp_file dense_file(dense), tail_file(tail);
    for (const auto& [input, file, name] :
         {std::tuple{&dense, &dense_file, "dense text"}, {&tail, &tail_file, "two blocks and a tail"}}) {
        const std::string expected = model_squeeze(*input);
        for (const output_kind& o : outputs) {
            if (input == &tail && !o.to_file) continue;
            SCOPED_TRACE(o.name + std::string(", ") + name);
            const traced_run run = run_traced_to(o, {"inject=write,writev:error=EIO:when=3"}, *file);
            SCOPED_TRACE(describe(run));
            EXPECT_EQ(calls_of(run, "write", 1), 1) << "the third write fails";
            EXPECT_EQ(run.result.exit_code, 1);
            EXPECT_EQ(run.result.err, "lfsqueeze: write error: Input/output error\n");
            if (o.to_null) continue;
            EXPECT_EQ(static_cast<long>(run.result.out.size()), written(run));
            EXPECT_TRUE(run.result.out == std::string_view(expected).substr(0, run.result.out.size()))
                << "what was written is not the start of the output";
        }
    }
}

// Faults that must be reported, each on the filter's first call of its kind
// on stdout: a write that takes nothing, and a write error the file system
// reports only at close, after filtering and after --help and --version.
TEST(FaultInjection, WritesThatFailLateOrTakeNothingAreReported) {
    SKIP_WITHOUT_STRACE();
    const std::string input = mixed_text(300 * 1024, 4);
    const temp_file file(input);
    const struct {
        const char* call;
        const char* injection;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"write", "retval=0", {}, "lfsqueeze: write error: No space left on device\n"},
        {"close", "error=EIO", {}, "lfsqueeze: write error: Input/output error\n"},
        {"close", "error=EIO", {"--help"}, "lfsqueeze: write error: Input/output error\n"},
        {"close", "error=EIO", {"--version"}, "lfsqueeze: write error: Input/output error\n"},
    };
    for (const auto& c : cases) {
        spawn_options options;
        options.args = c.args;
        const traced_run run =
            run_traced({std::string("inject=") + c.call + ":" + c.injection + ":when=1"}, &file, "", options);
        SCOPED_TRACE(describe(run));
        SCOPED_TRACE(c.args.empty() ? "filtering" : c.args[0]);
        EXPECT_EQ(calls_of(run, c.call, 1), 1) << "the injection did not land on the first " << c.call << " of stdout";
        EXPECT_EQ(run.result.signal, 0);
        EXPECT_EQ(run.result.exit_code, 1);
        EXPECT_EQ(run.result.err, c.message);
    }
}

TEST(FaultInjection, ShortWritesToASlowPipeAreCompleted) {
    SKIP_WITHOUT_STRACE();
    const std::string input = mixed_text(2 << 20, 3);  // several times the grown pipe
    spawn_options options;
    options.nonblocking_stdout = true;
    const traced_run run = run_traced({}, nullptr, input, options,
                                      {.write_chunk = 1 << 16, .read_chunk = 1000, .fill_stdout_first = true});
    SCOPED_TRACE(describe(run));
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
// filter goes on, silently, with the pipes as they were. The fcntl calls
// that grow the pipes are found in a plain run first: strace injects by
// count, not by argument, and the filter's own fcntl calls on its stdin and
// stdout come in the same order in every run.
TEST(FaultInjection, RefusedPipeGrowthIsIgnored) {
    SKIP_WITHOUT_STRACE();
    const std::string input = mixed_text(1 << 20, 5);
    spawn_options options;
    options.stdout_pipe_size = 64 * 1024;
    const traced_run plain = run_traced({}, nullptr, input, options);
    std::vector<int> grows;  // strace's counts, among the traced fcntl calls, of those that grow a pipe
    int fcntls = 0;
    for (const auto& c : plain.calls) {
        if (c.name != "fcntl") continue;
        ++fcntls;
        if (c.args.find("F_SETPIPE_SZ") != std::string::npos) grows.push_back(fcntls);
    }
    ASSERT_EQ(grows.size(), 2u) << "expected the filter to grow its stdin and stdout pipes\n" << describe(plain);
    const traced_run run = run_traced({"inject=fcntl:error=EPERM:when=" + std::to_string(grows[0]) + ".." +
                                       std::to_string(grows[1]) + "+" + std::to_string(grows[1] - grows[0])},
                                      nullptr, input, options);
    SCOPED_TRACE(describe(run));
    int refused_growths = 0;
    for (const auto& c : run.calls) refused_growths += c.injected && c.args.find("F_SETPIPE_SZ") != std::string::npos;
    EXPECT_EQ(refused_growths, 2) << "the refusals did not land on the two growths";
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.result.err, "");
    EXPECT_TRUE(run.result.out == model_squeeze(input)) << "output differs from the model";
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
