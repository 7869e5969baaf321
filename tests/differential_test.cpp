// Every kernel against the model on seeded random streams dense in CR and LF,
// fed in random piece sizes, at every alignment and with either carried flag.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/squeeze_harness.h"

namespace {

using test_support::model_squeeze;
using test_support::piece_layout;
using test_support::splitmix64;
using test_support::squeeze_in_pieces;

std::vector<std::size_t> random_pieces(splitmix64& rng, std::size_t total) {
    std::vector<std::size_t> sizes;
    std::size_t sum = 0;
    while (sum < total) {
        sizes.push_back(test_support::next_piece_size(rng));
        sum += sizes.back();
    }
    return sizes;
}

class Differential : public testing::TestWithParam<lfsqueeze::detail::kernel> {};

TEST_P(Differential, MatchesModelOnRandomStreamsInRandomPieces) {
    splitmix64 rng{20261222};
    for (int round = 0; round < test_support::random_stream_rounds; ++round) {
        std::string input;
        auto [initial, piece_bits, layout] = test_support::random_stream_round(rng, input);
        const auto pieces = random_pieces(piece_bits, input.size());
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
    splitmix64 rng{7};
    for (int seed_round = 0; seed_round < test_support::alignment_seed_rounds; ++seed_round) {
        std::string seed;
        test_support::random_stream(rng, test_support::alignment_max_length, seed);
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

// A kernel that packs differently where drops are rare and where they are
// common switches between its ways many times within one buffer.
TEST_P(Differential, LongStretchesWithAndWithoutDrops) {
    splitmix64 rng{99};
    for (int round = 0; round < test_support::long_stretch_rounds; ++round) {
        std::string input;
        test_support::long_stretches(rng, test_support::long_stretch_size, input);
        const bool initial = rng.coin();
        const piece_layout layout{static_cast<std::size_t>(rng.below(64)), 0};
        bool flag = initial;
        ASSERT_EQ(squeeze_in_pieces(GetParam().squeeze, input, {}, flag, layout), model_squeeze(input, initial))
            << "round " << round;
    }
}

// Two blocks with drops at every pair of places, in buffers of every block
// count up to drop_pair_max_blocks, with and without a tail.
TEST_P(Differential, DropBlocksAtEveryPairOfPlaces) {
    std::string input;
    test_support::for_each_drop_pair(
        input, [&](std::size_t blocks, std::size_t first, std::size_t second, std::size_t tail) {
            bool flag = false;
            EXPECT_EQ(squeeze_in_pieces(GetParam().squeeze, input, {}, flag), model_squeeze(input, false))
                << blocks << " blocks, drops in " << first << " and " << second << ", tail " << tail;
            return !HasFailure();
        });
}

// A break run straddling the boundary of every 64-byte block, in each state.
TEST_P(Differential, RunsAcrossBlockBoundaries) {
    for (std::size_t run_start = 56; run_start < 72; ++run_start) {
        for (std::size_t run_length = 1; run_length < 20; ++run_length) {
            std::string input;
            test_support::run_across_block_boundary(run_start, run_length, input);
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
              << "; chosen: " << lfsqueeze::detail::best_kernel().name;
#if defined(LFSQUEEZE_HAVE_RVV)
    if (lfsqueeze::detail::rvv_supported())
        std::cout << "; vector length " << 8 * lfsqueeze::detail::rvv_vector_bytes() << " bits";
#endif
    std::cout << "\n";
    // A run on an emulated CPU names the kernel the dispatcher must pick there.
    if (const char* expected = std::getenv("LFSQUEEZE_EXPECT_KERNEL"); expected != nullptr && *expected != '\0') {
        EXPECT_EQ(lfsqueeze::detail::best_kernel().name, expected);
    }
}

#if (defined(__x86_64__) || defined(__i386__)) && defined(__linux__)
// Each kernel's own CPU check agrees with the flags the kernel reports for
// this CPU, so that no kernel's tests can vanish unnoticed.
TEST(KernelSet, SupportMatchesTheCpuFlagsOfProcCpuinfo) {
    if (LFSQUEEZE_EMULATED) {
        GTEST_SKIP() << "under an emulator, /proc/cpuinfo describes the host's CPU, not the emulated one";
    }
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
    // What each kernel's check asks of the CPU, as kernels.txt gives it.
    const std::map<std::string_view, std::string_view> needs = {
#define LFSQUEEZE_KERNEL_ROW(name, needs) {#name, needs},
#include "kernels/kernel_list.h"
#undef LFSQUEEZE_KERNEL_ROW
    };
    for (const auto& k : lfsqueeze::detail::all_kernels()) {
        const auto it = needs.find(k.name);
        ASSERT_NE(it, needs.end()) << "no CPU flags listed here for kernel " << k.name;
        bool has_all = true;
        std::istringstream needed{std::string(it->second)};
        for (std::string f; needed >> f;) has_all = has_all && flags.count(f) != 0;
        EXPECT_EQ(k.supported(), has_all) << k.name << ": supported() disagrees with /proc/cpuinfo";
    }
}
#endif

}  // namespace
