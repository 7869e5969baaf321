// The writes that continue what a call left: pieces of a writev that a
// non-blocking pipe takes a little at a time, with waits for room between.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "io.h"

namespace {

// Writes the pieces through a small non-blocking pipe that a slow reader
// drains, and returns what came out of it, with the writer's result.
std::pair<std::string, int> through_slow_pipe(const std::vector<std::string>& pieces) {
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    ::fcntl(p[1], F_SETPIPE_SZ, 4096);  // the least a pipe takes; where refused, 64 KiB
    ::fcntl(p[1], F_SETFL, O_NONBLOCK);
    std::vector<iovec> out;
    for (const std::string& piece : pieces) out.push_back({const_cast<char*>(piece.data()), piece.size()});
    int result = -1;
    std::thread writer([&] {
        result = lfsqueeze::io::write_pieces_fully(p[1], out.data(), static_cast<int>(out.size()));
        ::close(p[1]);
    });
    std::string got;
    char chunk[1000];
    for (ssize_t n; (n = ::read(p[0], chunk, sizeof chunk)) > 0;) {
        got.append(chunk, static_cast<std::size_t>(n));
        if (got.size() % 7 == 0) std::this_thread::yield();
    }
    writer.join();
    ::close(p[0]);
    return {got, result};
}

TEST(Io, ShortWritesOfPiecesAreContinued) {
    std::string a(100000, 'a'), b(3, 'b'), c(150001, 'c');
    for (std::size_t i = 0; i < c.size(); i += 4093) c[i] = static_cast<char>('0' + i % 10);
    const std::vector<std::vector<std::string>> cases = {{a, b, c}, {"", a, "", c}, {b}, {}};
    for (const auto& pieces : cases) {
        std::string expected;
        for (const std::string& piece : pieces) expected += piece;
        const auto [got, result] = through_slow_pipe(pieces);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "the bytes through the pipe differ from the pieces";
    }
}

}  // namespace
