// Runs the built lfsqueeze binary as a child process with real pipes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// Values for spawn_options::stdin_fd / stdout_fd besides a descriptor to hand over.
inline constexpr int make_pipe = -1;
inline constexpr int closed_fd = -2;

struct spawn_options {
    std::vector<std::string> args;  // arguments after the program name
    // Command run in front of the binary (e.g. strace ...). The words
    // "{stdin}" and "{stdout}" in it stand for what the child's stdin and
    // stdout are, as /proc names them: a file's path, or "pipe:[INODE]".
    std::vector<std::string> wrapper;
    int stdin_fd = make_pipe;
    int stdout_fd = make_pipe;
    bool nonblocking_stdin = false;   // child's end of the stdin pipe
    bool nonblocking_stdout = false;  // child's end of the stdout pipe
    bool ignore_sigpipe = false;
    int stdin_pipe_size = 0;   // 0: the kernel's default
    int stdout_pipe_size = 0;  // 0: the kernel's default
    // stdout a terminal (a pseudo-terminal in raw mode, which passes bytes
    // as they are) instead of a pipe; read as the pipe would be.
    bool stdout_terminal = false;
    bool full_stderr = false;            // stderr: a non-blocking pipe, filled up before the child starts
    std::vector<std::string> extra_env;  // NAME=value entries added to the environment
    long long file_size_limit = 0;       // the child's RLIMIT_FSIZE in bytes, SIGXFSZ ignored (0: as ours)
};

// A running child and our ends of its pipes. Whatever a test leaves behind
// (it may stop half-way at a failed assertion) is cleaned up on destruction:
// the pipes are closed and a child not yet reaped is killed and reaped.
struct child_process {
    pid_t pid = -1;      // -1 once reaped
    int stdin_fd = -1;   // our write end, when piped
    int stdout_fd = -1;  // our read end, when piped
    int stderr_fd = -1;  // our read end, always piped

    child_process() = default;
    child_process(child_process&& other) noexcept;
    child_process& operator=(child_process&&) = delete;
    ~child_process();
};

struct run_result {
    int exit_code = -1;  // valid when signal == 0
    int signal = 0;      // the signal that ended the child, or 0
    std::string out;
    std::string err;
};

// How communicate() paces its traffic, to provoke short reads and writes.
struct pacing {
    std::size_t write_chunk = 1 << 16;
    std::size_t read_chunk = 1 << 16;
    std::chrono::milliseconds pause{0};  // after every chunk written or read
    // Leave stdout unread until its pipe is full (or the child has closed
    // it), so that the child's writes are sure to meet a full pipe however
    // fast this side is.
    bool fill_stdout_first = false;
};

std::string lfsqueeze_path();

child_process spawn(const spawn_options& options);

// Feeds input (then closes stdin), collects stdout and stderr until both
// close, and reaps the child. Kills the child and throws after `limit`.
run_result communicate(child_process& child, std::string_view input, pacing pace = {},
                       std::chrono::seconds limit = std::chrono::seconds(60));

run_result run(std::string_view input, const spawn_options& options = {});

// Reads from fd until `want` bytes have arrived in total or the timeout ends.
std::string read_for(int fd, std::size_t want, std::chrono::milliseconds timeout);

void write_fully(int fd, std::string_view data);

// Waits for the child to end; fills exit_code / signal of result.
void reap(child_process& child, run_result& result);

}  // namespace test_support
