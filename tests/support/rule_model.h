// The rule written from its definition, the table of its cases and the
// generators of the streams that the kernels are checked on. Needs neither a
// test framework nor an allocator, so that the GoogleTest suite and the
// bare-metal test image run the same cases against the same model.
//
// Generators append to a `Sink`: anything with push_back(char) and size(),
// such as std::string or a fixed buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace test_support {

using namespace std::string_view_literals;

// Writes the squeezed input to out, one byte at a time: every run of
// [\r\n]+ becomes "\n". in_run says whether the stream was already in a run
// of breaks (then a run at the start writes nothing); it is left as the
// state after the input. Returns out past the last byte written.
template <class Out>
Out model_squeeze_to(std::string_view input, bool& in_run, Out out) {
    for (const char c : input) {
        const bool is_break = c == '\r' || c == '\n';
        if (!is_break) {
            *out++ = c;
        } else if (!in_run) {
            *out++ = '\n';
        }
        in_run = is_break;
    }
    return out;
}

struct rule_case {
    const char* name;
    std::string_view input;
    std::string_view expected;
};

inline constexpr rule_case rule_cases[] = {
    {"empty", "", ""},
    {"no_breaks", "plain text\twith tabs", "plain text\twith tabs"},
    {"crlf_lines", "a\r\nb\r\n", "a\nb\n"},
    {"cr_lines", "a\rb\rc", "a\nb\nc"},
    {"lf_cr_is_one_run", "a\n\rb", "a\nb"},
    {"lf_lf", "a\n\nb", "a\nb"},
    {"crlf_crlf", "a\r\n\r\nb", "a\nb"},
    {"cr_cr_lf", "a\r\r\nb", "a\nb"},
    {"space_ends_run", "a\n \nb", "a\n \nb"},
    {"tab_ends_run", "a\r\n\t\r\nb", "a\n\t\nb"},
    {"form_feed_is_data", "a\n\f\nb", "a\n\f\nb"},
    {"vertical_tab_is_data", "a\n\v\nb", "a\n\v\nb"},
    {"nel_byte_is_data", "a\n\x85\nb", "a\n\x85\nb"},
    {"leading_lf_run", "\n\na", "\na"},
    {"leading_crlf", "\r\na", "\na"},
    {"trailing_cr", "a\r", "a\n"},
    {"no_lf_added", "a", "a"},
    {"trailing_run", "a\r\n\r\n", "a\n"},
    {"only_breaks", "\r\n\r\r\n\n", "\n"},
    {"nul_passes", "a\0b\0"sv, "a\0b\0"sv},
    {"nul_next_to_breaks", "\0\r\n\0\n\0"sv, "\0\n\0\n\0"sv},
    {"ff_passes", "\xff", "\xff"},
    // Bytes whose low bits match CR/LF, and bytes that are negative as
    // signed char: a signed or masked compare would treat them as breaks.
    {"high_bit_neighbours", "\x8a\r\x8d\n\xff\r\n\x8a\x8d", "\x8a\n\x8d\n\xff\n\x8a\x8d"},
    {"high_bit_runs", "\x8d\x8d\r\r\x8a\x8a\n\n\xff", "\x8d\x8d\n\x8a\x8a\n\xff"},
    {"byte_127_and_128", "\x7f\r\n\x80\n", "\x7f\n\x80\n"},
    {"blank_lines_everywhere", "\r\n\r\nx\r\n\r\n\r\ny\n\n\nz\r\r\r", "\nx\ny\nz\n"},
    // A run across the first block boundary, and one that fills a block.
    {"run_across_a_block",
     "0123456789012345678901234567890123456789012345678901234567890\r\n\r\n\r\nX"
     "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
     "\r\n\r\n\r\n\r\n\r\nY",
     "0123456789012345678901234567890123456789012345678901234567890\nX\nY"},
};

// SplitMix64: small, fast and the same everywhere.
struct splitmix64 {
    std::uint64_t state;

    std::uint64_t operator()() noexcept {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::uint64_t below(std::uint64_t n) noexcept { return (*this)() % n; }
    bool coin() noexcept { return ((*this)() & 1) != 0; }
};

// Where a piece lies in its buffer: guard bytes before it, and after it (0
// lets sanitizers see reads past its end).
struct piece_layout {
    std::size_t offset = 0;
    std::size_t trailer = 0;
};

// The size of the next piece a stream is cut into: often tiny, mostly
// several blocks.
inline std::size_t next_piece_size(splitmix64& rng) noexcept {
    return rng.below(3) == 0 ? rng.below(8) : rng.below(700);
}

// Random bytes that mix stretches of plain text, of CRLF text and of break
// runs, so that blocks with no break, with sparse drops and with dense
// drops all occur; appends exactly `size` bytes.
template <class Sink>
void random_stream(splitmix64& rng, std::size_t size, Sink& out) {
    static constexpr unsigned char dense[] = {'\r', '\n', '\r', '\n', 'a', ' ', 0x00, 0x8a, 0x8d, 0xff, 0x0b, 0x0c};
    const std::size_t end = out.size() + size;
    const auto put = [&](char c) {
        if (out.size() < end) out.push_back(c);
    };
    while (out.size() < end) {
        const std::size_t stretch = 1 + rng.below(200);
        switch (rng.below(4)) {
            case 0:  // dense mix of breaks and look-alike bytes
                for (std::size_t i = 0; i < stretch; ++i) put(static_cast<char>(dense[rng.below(sizeof dense)]));
                break;
            case 1:  // text without breaks
                for (std::size_t i = 0; i < stretch; ++i) put(static_cast<char>('a' + rng.below(26)));
                break;
            case 2:  // CRLF lines
                for (std::size_t i = 0; i < stretch; i += 8) {
                    for (std::size_t n = rng.below(12); n > 0; --n) put('w');
                    put('\r');
                    put('\n');
                }
                break;
            default:  // any byte at all
                for (std::size_t i = 0; i < stretch; ++i) put(static_cast<char>(rng()));
                break;
        }
    }
}

// One round of the check on random streams: appends a stream of up to
// random_stream_max bytes to `input` and says how it is fed, so that every
// harness draws the same streams, pieces and layouts in the same order.
struct stream_round {
    bool initial;         // the carried flag before the stream
    splitmix64 pieces;    // next_piece_size(pieces) gives the pieces in turn
    piece_layout layout;  // where each piece lies in its buffer
};
inline constexpr std::size_t random_stream_max = 5000;
template <class Sink>
stream_round random_stream_round(splitmix64& rng, Sink& input) {
    random_stream(rng, rng.below(random_stream_max), input);
    const bool initial = rng.coin();
    const splitmix64 pieces{rng()};
    const std::size_t offset = rng.below(64);
    const std::size_t trailer = rng.coin() ? rng.below(80) : 0;
    return {initial, pieces, {offset, trailer}};
}

// Long stretches without drops (text with single line breaks, binary-like
// bytes) between stretches dense in drops, so that a kernel that packs
// differently where drops are rare and where they are common switches
// between its ways many times within one buffer. Appends at least
// `size` bytes.
template <class Sink>
void long_stretches(splitmix64& rng, std::size_t size, Sink& out) {
    const std::size_t end = out.size() + size;
    while (out.size() < end) {
        const std::size_t stretch = 1 + rng.below(3000);
        switch (rng.below(3)) {
            case 0:  // lines with single breaks: no drops
                for (std::size_t i = 0; i < stretch; ++i) out.push_back(rng.below(40) == 0 ? '\n' : 'q');
                break;
            case 1:  // any bytes but breaks
                for (std::size_t i = 0; i < stretch; ++i) {
                    const char c = static_cast<char>(rng());
                    out.push_back(c == '\r' || c == '\n' ? 'z' : c);
                }
                break;
            default:  // CRLF and blank lines: drops in most blocks
                random_stream(rng, stretch, out);
                break;
        }
    }
}

// A break run of run_length bytes from run_start in 200 bytes of text, with
// a CR LF at 130: with run_start in 56..71 it straddles the first block
// boundary.
inline constexpr std::size_t block_boundary_input_size = 200;
template <class Sink>
void run_across_block_boundary(std::size_t run_start, std::size_t run_length, Sink& out) {
    for (std::size_t i = 0; i < block_boundary_input_size; ++i) {
        char c = 'x';
        if (i >= run_start && i < run_start + run_length) c = (i - run_start) % 3 == 1 ? '\n' : '\r';
        if (i == 130) c = '\r';
        if (i == 131) c = '\n';
        out.push_back(c);
    }
}

// `blocks` 64-byte blocks of text with one line break each, and a drop
// (a blank line) in block `first` and, unless it is `blocks` or more, in
// block `second`; then `tail` bytes. A kernel that moves between packing
// ways then does so on every step of its loops, the last ones included:
// the first drop in block 0 or 1 (either parity of the two-block steps),
// the second anywhere after it, and up to 50 blocks, which reach past the
// two groups of dense packing that the first drop starts and the distance
// within which a second drop starts dense packing again.
inline constexpr std::size_t drop_pair_max_blocks = 50;
inline constexpr std::size_t drop_pair_max_first = 2;
template <class Sink>
void drop_pair(std::size_t blocks, std::size_t first, std::size_t second, std::size_t tail, Sink& out) {
    for (std::size_t b = 0; b < blocks; ++b) {
        for (std::size_t i = 0; i < 64; ++i) {
            const bool drop = (b == first || b == second) && i == 41;
            out.push_back(i == 40 || drop ? '\n' : 'w');
        }
    }
    for (std::size_t i = 0; i < tail; ++i) out.push_back('t');
}

// Every drop_pair input in turn, with and without a tail, in `input`; then
// check(blocks, first, second, tail), which returns false to stop. Returns
// how many were checked.
template <class Sink, class Check>
std::uint64_t for_each_drop_pair(Sink& input, Check&& check) {
    std::uint64_t n = 0;
    for (std::size_t blocks = 1; blocks <= drop_pair_max_blocks; ++blocks) {
        for (std::size_t first = 0; first < blocks && first < drop_pair_max_first; ++first) {
            for (std::size_t second = first + 1; second <= blocks; ++second) {
                for (const std::size_t tail : {0, 37}) {
                    input.clear();
                    drop_pair(blocks, first, second, tail, input);
                    ++n;
                    if (!check(blocks, first, second, tail)) return n;
                }
            }
        }
    }
    return n;
}

// The rounds and sizes the checks use, the same in every harness.
inline constexpr int random_stream_rounds = 400;
inline constexpr int alignment_seed_rounds = 6;
inline constexpr std::size_t alignment_max_length = 127;
inline constexpr int long_stretch_rounds = 40;
inline constexpr std::size_t long_stretch_size = 40000;

}  // namespace test_support
