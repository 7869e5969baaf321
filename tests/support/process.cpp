/*
 * Starts the program under test as a child process, feeds and drains its standard streams under a
 * deadline, and collects its output and exit status. spawn sets up the streams, forks, and hands
 * the parent's ends to a child_process; communicate moves the data until those ends are closed and
 * then calls reap; run does both in one step. read_for and write_fully serve callers that work on
 * a descriptor directly. Throughout, -1 marks a descriptor or pid that is no longer held, and
 * failed system calls in the parent mostly surface as std::system_error.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace test_support {
namespace {

// Reads errno itself, so it must be called before anything else can change it.
[[noreturn]] void throw_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// The flag belongs to the open file description, not the descriptor, so a copy the child gets
// through fork and dup2 is non-blocking as well.
void set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) throw_errno("fcntl");
}

struct pipe_pair {
    int read_end = -1;
    int write_end = -1;
};

// Close-on-exec keeps the parent's ends out of the executed program. A child that held the write
// end of its own stdin would never see end of file there.
pipe_pair make_cloexec_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno("pipe2");
    return {fds[0], fds[1]};
}

// Resetting to -1 makes a second call harmless and lets poll skip the entry, since it ignores
// negative descriptors.
void close_if_open(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A pseudo-terminal in raw mode: read_end its master, write_end its slave.
pipe_pair make_raw_terminal() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) throw_errno("posix_openpt");
    // The slave can be opened only after both calls have succeeded on the master.
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) throw_errno("grantpt");
    const char* name = ::ptsname(master);
    if (name == nullptr) throw_errno("ptsname");
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) throw_errno("open pty");
    // Raw mode turns off output processing, which could otherwise rewrite each LF as CR LF and
    // change the bytes under test.
    termios mode{};
    if (::tcgetattr(slave, &mode) != 0) throw_errno("tcgetattr");
    ::cfmakeraw(&mode);
    if (::tcsetattr(slave, TCSANOW, &mode) != 0) throw_errno("tcsetattr");
    return {master, slave};
}

}  // namespace

// The source is left with -1 everywhere, so its destructor neither closes the descriptors nor
// kills the child that now belongs to the new object.
child_process::child_process(child_process&& other) noexcept
    : pid(std::exchange(other.pid, -1)),
      stdin_fd(std::exchange(other.stdin_fd, -1)),
      stdout_fd(std::exchange(other.stdout_fd, -1)),
      stderr_fd(std::exchange(other.stderr_fd, -1)) {}

child_process::~child_process() {
    close_if_open(stdin_fd);
    close_if_open(stdout_fd);
    close_if_open(stderr_fd);
    // reap sets pid to -1, so this ends only a child not yet waited for. The guard is vital: kill
    // with pid -1 would signal every process the user may signal. Waiting afterwards leaves no
    // zombie.
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

std::string lfsqueeze_path() { return LFSQUEEZE_BINARY; }

namespace {

// What /proc shows fd as: a file's path, "pipe:[INODE]", ...
std::string proc_name_of(int fd) {
    if (fd < 0) throw std::runtime_error("the child has no such descriptor to name");
    char name[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink adds no terminating NUL, so the returned length bounds the string.
    const ssize_t n = ::readlink(link.c_str(), name, sizeof name);
    if (n < 0) throw_errno("readlink");
    return std::string(name, static_cast<std::size_t>(n));
}

}  // namespace

child_process spawn(const spawn_options& options) {
    // Writing to a child that has gone away must not kill the test runner.
    ::signal(SIGPIPE, SIG_IGN);

    pipe_pair in{}, out{}, err = make_cloexec_pipe();
    if (options.stdin_fd == make_pipe) {
        in = make_cloexec_pipe();
        if (options.nonblocking_stdin) set_nonblocking(in.read_end);
        if (options.stdin_pipe_size > 0 && ::fcntl(in.write_end, F_SETPIPE_SZ, options.stdin_pipe_size) < 0) {
            throw_errno("F_SETPIPE_SZ");
        }
    }
    if (options.stdout_terminal) {
        out = make_raw_terminal();
    } else if (options.stdout_fd == make_pipe) {
        out = make_cloexec_pipe();
        if (options.nonblocking_stdout) set_nonblocking(out.write_end);
        if (options.stdout_pipe_size > 0 && ::fcntl(out.write_end, F_SETPIPE_SZ, options.stdout_pipe_size) < 0) {
            throw_errno("F_SETPIPE_SZ");
        }
    }

    // Fills the pipe until a write would block, so the child finds no room on stderr. The write
    // end stays non-blocking for the child too, whose writes then fail with EAGAIN rather than
    // wait. The filler is the first thing read back from stderr_fd.
    if (options.full_stderr) {
        set_nonblocking(err.write_end);
        const std::string filler(4096, 'f');
        while (::write(err.write_end, filler.data(), filler.size()) > 0) {
        }
        if (errno != EAGAIN) throw_errno("filling the stderr pipe");
    }

    const int child_in = options.stdin_fd == make_pipe ? in.read_end : options.stdin_fd;
    const int child_out = options.stdout_fd == make_pipe || options.stdout_terminal ? out.write_end : options.stdout_fd;
    std::vector<std::string> argv_strings = options.wrapper;
    // Only a word that equals the placeholder is replaced. The name is looked up here, before the
    // fork, while the parent still holds the child's ends.
    for (std::string& word : argv_strings) {
        if (word == "{stdin}") word = proc_name_of(child_in);
        if (word == "{stdout}") word = proc_name_of(child_out);
    }
#ifdef LFSQUEEZE_EMULATOR
    // The macro expands inside the braces, so it may hold several string literals separated by
    // commas, one per argument.
    for (const char* word : {LFSQUEEZE_EMULATOR}) argv_strings.emplace_back(word);
#endif
    argv_strings.push_back(lfsqueeze_path());
    argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
    // The pointers refer into argv_strings, which must not change from here until the exec. The
    // lists are built before the fork because allocating memory in the child is not
    // async-signal-safe.
    std::vector<char*> argv;
    for (std::string& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    // The extra variables come first because getenv usually returns the first match, so they win
    // over inherited ones of the same name.
    std::vector<std::string> env_strings = options.extra_env;
    for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw_errno("fork");
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        if (child_in >= 0 && ::dup2(child_in, STDIN_FILENO) < 0) _exit(126);
        // The copy made by dup2 does not carry close-on-exec, so it survives the exec while the
        // original descriptor goes. Exit code 126 marks a failed setup step, 127 a failed exec.
        if (child_out >= 0 && ::dup2(child_out, STDOUT_FILENO) < 0) _exit(126);
        if (::dup2(err.write_end, STDERR_FILENO) < 0) _exit(126);
        if (options.stdin_fd == closed_fd) ::close(STDIN_FILENO);
        if (options.stdout_fd == closed_fd) ::close(STDOUT_FILENO);
        ::signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        // Ignored signals and resource limits both outlast the exec, so they still hold in the
        // program under test.
        if (options.file_size_limit > 0) {
            ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails (EFBIG) instead of ending the child
            const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                               static_cast<rlim_t>(options.file_size_limit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        ::execvpe(argv[0], argv.data(), envp.data());
        // Reached only when the exec fails. _exit skips the exit handlers and stdio buffers copied
        // from the test runner.
        _exit(127);
    }

    // While the parent kept a write end open, reading the child's output would never reach end of
    // file; while it kept stdin's read end, writing to a finished child would not fail with EPIPE.
    // Descriptors supplied by the caller are not in these pairs and stay open.
    close_if_open(in.read_end);
    close_if_open(out.write_end);
    close_if_open(err.write_end);
    child_process child;
    child.pid = pid;
    child.stdin_fd = in.write_end;
    child.stdout_fd = out.read_end;
    child.stderr_fd = err.read_end;
    return child;
}

void reap(child_process& child, run_result& result) {
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0) {
        if (errno != EINTR) throw_errno("waitpid");
    }
    // The pid may be reused once it has been waited for, so clearing it stops the destructor from
    // killing an unrelated process.
    child.pid = -1;
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
        result.signal = 0;
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
}

run_result communicate(child_process& child, std::string_view input, pacing pace, std::chrono::seconds limit) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + limit;
    run_result result;
    if (child.stdin_fd >= 0) {
        // A blocking write of large input could stall here while the child itself waits for its
        // stdout to be drained, and neither side would move.
        set_nonblocking(child.stdin_fd);
        if (input.empty()) close_if_open(child.stdin_fd);
    }
    std::size_t fed = 0;
    // Stdout is read read_chunk bytes at a time and stderr a whole buffer at a time, so the buffer
    // has to fit the larger need.
    std::string buffer(std::max(pace.read_chunk, std::size_t{4096}), '\0');
    bool holding = pace.fill_stdout_first;  // stdout not read yet

    while (child.stdin_fd >= 0 || child.stdout_fd >= 0 || child.stderr_fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) {
            // The child is not killed here; that happens when its owner is destroyed, as in run
            // while the exception unwinds.
            throw std::runtime_error("lfsqueeze did not finish in time");
        }
        // While holding, stdout is polled for no event: poll still reports
        // POLLHUP when the child closes it, and the pipe is looked at after
        // at most 10 ms.
        pollfd fds[3] = {{child.stdin_fd, POLLOUT, 0},
                         {child.stdout_fd, static_cast<short>(holding ? 0 : POLLIN), 0},
                         {child.stderr_fd, POLLIN, 0}};
        const int ready = ::poll(fds, 3, holding ? 10 : static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw_errno("poll");
        }
        if (holding && child.stdout_fd >= 0) {
            int queued = 0;
            if (::ioctl(child.stdout_fd, FIONREAD, &queued) != 0) throw_errno("ioctl FIONREAD");
            // Holding ends once the queue is within 4096 bytes of the pipe's capacity, for
            // instance at 61440 of 65536, or when the child has closed its end. Reading starts in
            // the next round, or at once on POLLHUP.
            holding = queued < ::fcntl(child.stdout_fd, F_GETPIPE_SZ) - 4096 && !(fds[1].revents & POLLHUP);
        }
        if (child.stdin_fd >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const std::size_t n = std::min(pace.write_chunk, input.size() - fed);
            const ssize_t k = ::write(child.stdin_fd, input.data() + fed, n);
            if (k > 0) {
                fed += static_cast<std::size_t>(k);
                if (pace.pause.count() > 0) ::usleep(static_cast<useconds_t>(pace.pause.count() * 1000));
            } else if (k < 0 && errno != EAGAIN && errno != EINTR) {
                fed = input.size();  // the child stopped reading (EPIPE): nothing more to feed
            }
            // Closing after the last byte gives the child its end of file; without it, a child
            // that reads to the end would wait forever.
            if (fed == input.size()) close_if_open(child.stdin_fd);
        }
        for (int i = 1; i <= 2; ++i) {
            int& fd = i == 1 ? child.stdout_fd : child.stderr_fd;
            // POLLHUP can arrive with data still queued, so the descriptor is read until read
            // itself reports the end.
            if (fd < 0 || !(fds[i].revents & (POLLIN | POLLERR | POLLHUP))) continue;
            const std::size_t want = i == 1 ? pace.read_chunk : buffer.size();
            const ssize_t k = ::read(fd, buffer.data(), want);
            if (k > 0) {
                (i == 1 ? result.out : result.err).append(buffer.data(), static_cast<std::size_t>(k));
                if (i == 1 && pace.pause.count() > 0) ::usleep(static_cast<useconds_t>(pace.pause.count() * 1000));
            } else if (k == 0 || (errno != EAGAIN && errno != EINTR)) {
                // Errors count as the end as well: on Linux, reading a terminal's master fails
                // with EIO, not 0, once the slave is closed. Through the reference, the child's
                // own field becomes -1, which lets the loop finish.
                close_if_open(fd);
            }
        }
    }
    reap(child, result);
    return result;
}

run_result run(std::string_view input, const spawn_options& options) {
    child_process child = spawn(options);
    return communicate(child, input);
}

// Returns what has arrived once there are at least want bytes, the time is up, or the stream ends
// or fails, so the result may be shorter. It may also be longer, as each read takes up to 4096
// bytes: with want 10 and 50 bytes queued, all 50 can come back.
std::string read_for(int fd, std::size_t want, std::chrono::milliseconds timeout) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + timeout;
    std::string got;
    char buffer[4096];
    while (got.size() < want) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t k = ::read(fd, buffer, sizeof buffer);
        if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (k <= 0) break;
        got.append(buffer, static_cast<std::size_t>(k));
    }
    return got;
}

// Continues after short writes until all is written. On a full non-blocking descriptor it waits up
// to a second for room and tries again, as often as needed; other errors, EPIPE among them, throw.
void write_fully(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t k = ::write(fd, data.data(), data.size());
        if (k < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                ::poll(&p, 1, 1000);
                continue;
            }
            throw_errno("write");
        }
        data.remove_prefix(static_cast<std::size_t>(k));
    }
}

}  // namespace test_support
