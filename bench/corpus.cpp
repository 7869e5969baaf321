/*
 * Builds benchmark inputs from a seeded generator, so the bytes depend only on the arguments. One
 * table ties each kind to its name and description and serves both the listing and the lookup by
 * name, while make_corpus switches on the kind. Each generating function starts its own random
 * state, so calls share nothing and may come in any order.
 */
#include "corpus.h"

#include <array>
#include <cstdint>

namespace bench {
namespace {

constexpr std::array<corpus_info, 6> corpus_table{{
    {corpus_kind::lf_text, "lf", "text with LF line ends, no empty lines"},
    {corpus_kind::lf_blank_text, "lf-blank", "text with LF line ends and runs of empty lines"},
    {corpus_kind::crlf_text, "crlf", "text with CR LF line ends, some empty lines"},
    {corpus_kind::cr_text, "cr", "text with lone CR line ends"},
    {corpus_kind::binary, "binary", "uniformly random bytes"},
    // Every block drops bytes, and its break masks are as many as there are.
    {corpus_kind::random_breaks, "random-breaks", "a, b, space, CR and LF drawn at random"},
}};

// xorshift64*: small, fast and the same everywhere.
struct xorshift64_star {
    // Must start nonzero: shifts and xors keep zero at zero, and each draw would then be 0.
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1DULL;
    }
    // n must not be 0; the result is 0 to n - 1.
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
};

// Words of 1..10 letters, lines of 1..16 words (about 45 bytes on average).
void append_line(std::string& out, xorshift64_star& rng) {
    const unsigned words = 1 + rng.below(16);
    for (unsigned i = 0; i < words; ++i) {
        if (i != 0) out += ' ';
        const unsigned letters = 1 + rng.below(10);
        for (unsigned j = 0; j < letters; ++j) out += static_cast<char>('a' + rng.below(26));
    }
}

}  // namespace

std::span<const corpus_info> corpora() { return corpus_table; }

std::optional<corpus_kind> corpus_by_name(std::string_view name) {
    for (const corpus_info& c : corpus_table) {
        if (c.name == name) return c.kind;
    }
    return std::nullopt;
}

std::string make_corpus(corpus_kind kind, std::size_t size) {
    // Adding the kind gives each corpus its own sequence.
    xorshift64_star rng{0x6c6673717565657aULL + static_cast<std::uint64_t>(kind)};
    std::string out;
    // The slack covers the last unit's overshoot: a line is at most 16 * 10 + 15 = 175 bytes, plus
    // up to 4 of line end.
    out.reserve(size + 256);
    while (out.size() < size) {
        switch (kind) {
            case corpus_kind::lf_text:
                append_line(out, rng);
                out += '\n';
                break;
            case corpus_kind::lf_blank_text:
                append_line(out, rng);
                // One LF ends the line; one time in three, 1 to 3 more follow as empty lines.
                out.append(1 + (rng.below(3) == 0 ? 1 + rng.below(3) : 0), '\n');
                break;
            case corpus_kind::crlf_text:
                append_line(out, rng);
                out += rng.below(8) == 0 ? "\r\n\r\n" : "\r\n";
                break;
            case corpus_kind::cr_text:
                append_line(out, rng);
                out += '\r';
                break;
            case corpus_kind::binary:
                for (int i = 0; i < 8; ++i) out += static_cast<char>(rng.next() >> (8 * i));
                break;
            case corpus_kind::random_breaks:
                for (int i = 0; i < 8; ++i) out += "ab \r\n"[(rng.next() >> 32) % 5];
                break;
        }
    }
    // The cut may fall inside a line or between CR and LF.
    out.resize(size);
    return out;
}

std::string crlf_lines(std::size_t line_length, std::size_t size) {
    xorshift64_star rng{0x6c696e6573ULL + line_length};
    std::string out;
    out.reserve(size + 2 * line_length);
    const unsigned spread = static_cast<unsigned>(line_length / 4);  // lengths within an eighth either way
    while (out.size() < size) {
        // For 64, spread is 16 and the length runs from 56 to 72, CR LF included.
        const std::size_t length = line_length - spread / 2 + rng.below(spread + 1);
        // Written as i + 2 because length - 2 would wrap around for lengths under 2.
        for (std::size_t i = 0; i + 2 < length; ++i)
            out += rng.below(6) == 0 ? ' ' : static_cast<char>('a' + rng.below(26));
        out += "\r\n";
    }
    out.resize(size);
    return out;
}

std::string breaks_at_density(double density, std::size_t size) {
    xorshift64_star rng{0x64656e7365ULL};
    std::string out(size, 'x');
    // A density of 1 would scale to 2^64, which does not fit the integer; 0.5 gives 2^63, half the
    // range.
    const std::uint64_t threshold = density >= 1 ? UINT64_MAX : static_cast<std::uint64_t>(density * 0x1p64);
    for (char& c : out) {
        const std::uint64_t r = rng.next();
        // The high bits all but decide the comparison, which leaves the lowest free to choose CR
        // or LF evenly.
        c = r <= threshold ? ((r & 1) != 0 ? '\r' : '\n') : static_cast<char>('a' + (r >> 40) % 26);
    }
    return out;
}

}  // namespace bench
