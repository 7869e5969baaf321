// Every kernel against the model on seeded random streams dense in CR and LF,
// fed in random piece sizes, at every alignment and with either carried flag.
#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/squeeze_harness.h"

namespace {

using test_support::model_squeeze;
using test_support::piece_layout;
using test_support::squeeze_in_pieces;

// Streams mixing stretches of plain text, of CRLF text and of break runs, so
// that blocks with no break, with sparse drops and with dense drops all occur.
std::string random_stream(std::mt19937_64& rng, std::size_t size) {
    static constexpr unsigned char dense[] = {'\r', '\n', '\r', '\n', 'a', ' ', 0x00, 0x8a, 0x8d, 0xff, 0x0b, 0x0c};
    std::string s;
    s.reserve(size);
    while (s.size() < size) {
        const std::size_t stretch = std::uniform_int_distribution<std::size_t>(1, 200)(rng);
        switch (rng() % 4) {
            case 0:  // dense mix of breaks and look-alike bytes
                for (std::size_t i = 0; i < stretch; ++i) s += static_cast<char>(dense[rng() % sizeof dense]);
                break;
            case 1:  // text without breaks
                for (std::size_t i = 0; i < stretch; ++i) s += static_cast<char>('a' + rng() % 26);
                break;
            case 2:  // CRLF lines
                for (std::size_t i = 0; i < stretch; i += 8) s += std::string(rng() % 12, 'w') + "\r\n";
                break;
            default:  // any byte at all
                for (std::size_t i = 0; i < stretch; ++i) s += static_cast<char>(rng());
                break;
        }
    }
    s.resize(size);
    return s;
}

std::vector<std::size_t> random_pieces(std::mt19937_64& rng, std::size_t total) {
    std::vector<std::size_t> sizes;
    std::size_t sum = 0;
    while (sum < total) {
        const std::size_t n = (rng() % 3 == 0) ? rng() % 8 : rng() % 700;
        sizes.push_back(n);
        sum += n;
    }
    return sizes;
}

class Differential : public testing::TestWithParam<lfsqueeze::detail::kernel> {};

TEST_P(Differential, MatchesModelOnRandomStreamsInRandomPieces) {
    std::mt19937_64 rng(20261222);
    for (int round = 0; round < 400; ++round) {
        const std::string input = random_stream(rng, rng() % 5000);
        const bool initial = rng() % 2;
        const auto pieces = random_pieces(rng, input.size());
        const piece_layout layout{rng() % 64, (rng() % 2) ? rng() % 80 : 0};
        bool flag = initial;
        const std::string got = squeeze_in_pieces(GetParam().squeeze, input, pieces, flag, layout);
        ASSERT_EQ(got, model_squeeze(input, initial)) << "round " << round;
        const bool ends_in_break = input.empty() ? initial : (input.back() == '\r' || input.back() == '\n');
        ASSERT_EQ(flag, ends_in_break) << "round " << round;
    }
}

// Each short input at every start alignment and every length 0..127 of the
// seed, with guards on both sides: covers every tail and block boundary.
TEST_P(Differential, EveryAlignmentAndTailLength) {
    std::mt19937_64 rng(7);
    for (int seed_round = 0; seed_round < 6; ++seed_round) {
        const std::string seed = random_stream(rng, 127);
        for (std::size_t length = 0; length <= seed.size(); ++length) {
            const std::string input = seed.substr(0, length);
            for (std::size_t offset = 0; offset < 64; ++offset) {
                for (const bool initial : {false, true}) {
                    bool flag = initial;
                    const piece_layout layout{offset, offset % 2 ? 64u : 0u};
                    const std::string got = squeeze_in_pieces(GetParam().squeeze, input, {}, flag, layout);
                    ASSERT_EQ(got, model_squeeze(input, initial))
                        << "seed " << seed_round << " length " << length << " offset " << offset;
                }
            }
        }
    }
}

// Long stretches without drops (text with single line breaks, binary-like
// bytes) between stretches dense in drops, so that a kernel that packs
// differently where drops are rare and where they are common switches
// between its ways many times, at many offsets, within one buffer.
TEST_P(Differential, LongStretchesWithAndWithoutDrops) {
    std::mt19937_64 rng(99);
    for (int round = 0; round < 40; ++round) {
        std::string input;
        while (input.size() < 40000) {
            const std::size_t stretch = std::uniform_int_distribution<std::size_t>(1, 3000)(rng);
            switch (rng() % 3) {
                case 0:  // lines with single breaks: no drops
                    for (std::size_t i = 0; i < stretch; ++i) input += (rng() % 40 == 0) ? '\n' : 'q';
                    break;
                case 1:  // any bytes but breaks
                    for (std::size_t i = 0; i < stretch; ++i) {
                        const char c = static_cast<char>(rng());
                        input += (c == '\r' || c == '\n') ? 'z' : c;
                    }
                    break;
                default:  // CRLF and blank lines: drops in most blocks
                    input += random_stream(rng, stretch);
                    break;
            }
        }
        const bool initial = rng() % 2;
        const piece_layout layout{rng() % 64, 0};
        bool flag = initial;
        ASSERT_EQ(squeeze_in_pieces(GetParam().squeeze, input, {}, flag, layout), model_squeeze(input, initial))
            << "round " << round;
    }
}

// A break run straddling the boundary of every 64-byte block, in each state.
TEST_P(Differential, RunsAcrossBlockBoundaries) {
    for (std::size_t run_start = 56; run_start < 72; ++run_start) {
        for (std::size_t run_length = 1; run_length < 20; ++run_length) {
            std::string input(200, 'x');
            for (std::size_t i = 0; i < run_length; ++i) input[run_start + i] = (i % 3 == 1) ? '\n' : '\r';
            input[130] = '\r';
            input[131] = '\n';
            for (const bool initial : {false, true}) {
                bool flag = initial;
                ASSERT_EQ(squeeze_in_pieces(GetParam().squeeze, input, {}, flag), model_squeeze(input, initial))
                    << "run at " << run_start << " of " << run_length;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Differential, testing::ValuesIn(test_support::supported_kernels()),
                         [](const testing::TestParamInfo<lfsqueeze::detail::kernel>& info) {
                             return std::string(info.param.name);
                         });

TEST(KernelSet, EveryBuiltKernelIsListedAndOneRuns) {
    const auto supported = test_support::supported_kernels();
    ASSERT_FALSE(supported.empty()) << "no kernel can run on this CPU";
    const auto all = lfsqueeze::detail::all_kernels();
    EXPECT_EQ(all.back().name, "portable");
    EXPECT_EQ(lfsqueeze::detail::best_kernel().name, supported.front().name);
    std::string names;
    for (const auto& k : supported) names.append(" ").append(k.name);
    const bool big_endian = std::endian::native == std::endian::big;
    std::cout << "kernels tested on this CPU (" << (big_endian ? "big" : "little") << "-endian):" << names
              << "; chosen: " << lfsqueeze::detail::best_kernel().name << "\n";
#if defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    EXPECT_EQ(lfsqueeze::detail::best_kernel().name, "neon");
#elif !defined(__x86_64__)
    EXPECT_EQ(supported.size(), 1u) << "only the portable kernel is built for this architecture";
#endif
#if defined(__x86_64__)
    // SSE2 is part of x86-64, so its kernel must always be there to run.
    bool have_sse2 = false;
    for (const auto& k : supported) have_sse2 = have_sse2 || k.name == "sse2";
    EXPECT_TRUE(have_sse2) << "the sse2 kernel is missing from the build";
#endif
}

#if defined(__x86_64__) && defined(__linux__)
// Each kernel's own CPU check agrees with the flags the kernel reports for
// this CPU, so that no kernel's tests can vanish unnoticed.
TEST(KernelSet, SupportMatchesTheCpuFlagsOfProcCpuinfo) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    std::set<std::string> flags;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        for (std::string w; words >> w;) flags.insert(w);
        break;
    }
    ASSERT_FALSE(flags.empty()) << "no flags line in /proc/cpuinfo";
    const std::map<std::string_view, std::vector<std::string>> needs = {
        {"avx2", {"avx2", "popcnt"}},
        {"sse2", {"sse2"}},
        {"portable", {}},
    };
    for (const auto& k : lfsqueeze::detail::all_kernels()) {
        const auto it = needs.find(k.name);
        ASSERT_NE(it, needs.end()) << "no CPU flags listed here for kernel " << k.name;
        bool has_all = true;
        for (const std::string& f : it->second) has_all = has_all && flags.count(f) != 0;
        EXPECT_EQ(k.supported(), has_all) << k.name << ": supported() disagrees with /proc/cpuinfo";
    }
}
#endif

}  // namespace
