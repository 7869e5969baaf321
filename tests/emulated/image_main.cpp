// The kernel checks of the test suite, run on bare metal in an emulated CPU
// for every kernel that CPU supports (and that the dispatcher picks the
// kernel named on the command line): the rule table, random streams in
// random pieces against the model, every alignment and tail length, break
// runs across block boundaries and long stretches with and without drops,
// all with guard bytes on both sides. Prints what ran per kernel and one
// final PASS or FAIL line, then ends the emulation.
// immintrin.h brings _mm_malloc, whose inline body calls the C library's
// malloc, which a freestanding build has not declared since GCC 14; the image
// allocates nothing, so that header is skipped.
#define _MM_MALLOC_H_INCLUDED
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kernels/kernels.h"
#include "runtime.h"
#include "squeeze.h"
#include "support/rule_model.h"

namespace {

using image::print;
using lfsqueeze::detail::kernel_fn;
using test_support::piece_layout;
using test_support::splitmix64;

constexpr std::size_t largest_input = test_support::long_stretch_size + 3000 + 200;
constexpr std::size_t guard_size = 64;
constexpr unsigned char guard_byte = 0xA5;

struct byte_buffer {
    char bytes[largest_input];
    std::size_t used;

    void push_back(char c) {
        if (used < sizeof bytes) bytes[used++] = c;
    }
    std::size_t size() const { return used; }
    void clear() { used = 0; }
    std::string_view view() const { return {bytes, used}; }
};

byte_buffer input;
byte_buffer expected;
byte_buffer output;
unsigned char arena[guard_size + largest_input + guard_size + 80];

// Each check of one kernel; the first few failures are printed.
struct kernel_check {
    std::string_view name;
    kernel_fn squeeze;
    std::uint64_t failures = 0;

    void fail(std::string_view what, std::uint64_t round) {
        if (++failures <= 5) {
            print(name), print(": "), print(what), print(" (case "), print(round), print(")\n");
        }
    }

    // Squeezes one piece laid out in the arena with guard bytes on both
    // sides, and appends what it kept to output.
    void squeeze_piece(std::string_view piece, bool& flag, piece_layout layout, std::uint64_t round) {
        const std::size_t before = layout.offset;
        const std::size_t after = layout.trailer > guard_size ? layout.trailer : guard_size;
        for (std::size_t i = 0; i < before; ++i) arena[i] = guard_byte;
        unsigned char* data = arena + before;
        for (std::size_t i = 0; i < piece.size(); ++i) data[i] = static_cast<unsigned char>(piece[i]);
        for (std::size_t i = 0; i < after; ++i) data[piece.size() + i] = guard_byte;

        const std::size_t kept = squeeze(data, piece.size(), flag);

        bool guards_intact = true;
        for (std::size_t i = 0; i < before; ++i) guards_intact = guards_intact && arena[i] == guard_byte;
        for (std::size_t i = 0; i < after; ++i) guards_intact = guards_intact && data[piece.size() + i] == guard_byte;
        if (!guards_intact) fail("wrote outside its buffer", round);
        if (kept > piece.size()) {
            fail("returned a length past its input", round);
            return;
        }
        for (std::size_t i = 0; i < kept; ++i) output.push_back(static_cast<char>(data[i]));
    }

    // Squeezes input in pieces whose sizes come from next_size, and checks
    // the result and the flag against the model.
    template <class NextSize>
    void check_stream(std::string_view text, bool initial, piece_layout layout, NextSize next_size,
                      std::uint64_t round) {
        output.clear();
        bool flag = initial;
        std::size_t at = 0;
        do {
            std::size_t n = next_size();
            if (n > text.size() - at) n = text.size() - at;
            squeeze_piece(text.substr(at, n), flag, layout, round);
            at += n;
        } while (at < text.size());
        expected.clear();
        bool model_flag = initial;
        const char* end = test_support::model_squeeze_to(text, model_flag, expected.bytes);
        expected.used = static_cast<std::size_t>(end - expected.bytes);
        if (output.view() != expected.view()) fail("output differs from the model", round);
        if (flag != model_flag) fail("carried flag differs from the model", round);
    }

    void check_whole(std::string_view text, bool initial, piece_layout layout, std::uint64_t round) {
        check_stream(
            text, initial, layout, [&] { return text.size(); }, round);
    }

    std::uint64_t rule_table() {
        std::uint64_t n = 0;
        for (const auto& c : test_support::rule_cases) {
            output.clear();
            bool flag = false;
            squeeze_piece(c.input, flag, {}, n);
            if (output.view() != c.expected) fail(c.name, n);
            for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
                bool first = true;
                check_stream(
                    c.input, false, {}, [&] { return first ? (first = false, cut) : c.input.size(); }, n);
            }
            check_stream(
                c.input, false, {}, [] { return std::size_t{1}; }, n);
            ++n;
        }
        return n;
    }

    std::uint64_t random_streams() {
        splitmix64 rng{20261222};
        for (int round = 0; round < test_support::random_stream_rounds; ++round) {
            input.clear();
            auto [initial, pieces, layout] = test_support::random_stream_round(rng, input);
            check_stream(
                input.view(), initial, layout, [&] { return test_support::next_piece_size(pieces); },
                static_cast<std::uint64_t>(round));
        }
        return test_support::random_stream_rounds;
    }

    std::uint64_t alignments() {
        splitmix64 rng{7};
        std::uint64_t n = 0;
        for (int seed_round = 0; seed_round < test_support::alignment_seed_rounds; ++seed_round) {
            input.clear();
            test_support::random_stream(rng, test_support::alignment_max_length, input);
            for (std::size_t length = 0; length <= input.size(); ++length) {
                for (std::size_t offset = 0; offset < 64; ++offset) {
                    for (const bool initial : {false, true}) {
                        check_whole(input.view().substr(0, length), initial, {offset, 0}, n++);
                    }
                }
            }
        }
        return n;
    }

    std::uint64_t block_boundaries() {
        std::uint64_t n = 0;
        for (std::size_t run_start = 56; run_start < 72; ++run_start) {
            for (std::size_t run_length = 1; run_length < 20; ++run_length) {
                input.clear();
                test_support::run_across_block_boundary(run_start, run_length, input);
                for (const bool initial : {false, true}) check_whole(input.view(), initial, {}, n++);
            }
        }
        return n;
    }

    std::uint64_t long_stretches() {
        splitmix64 rng{99};
        for (int round = 0; round < test_support::long_stretch_rounds; ++round) {
            input.clear();
            test_support::long_stretches(rng, test_support::long_stretch_size, input);
            const bool initial = rng.coin();
            check_whole(input.view(), initial, {rng.below(64), 0}, static_cast<std::uint64_t>(round));
        }
        return test_support::long_stretch_rounds;
    }

    std::uint64_t drop_pairs() {
        std::uint64_t n = 0;
        return test_support::for_each_drop_pair(input, [&](std::size_t, std::size_t, std::size_t, std::size_t) {
            check_whole(input.view(), false, {}, n++);
            return true;
        });
    }

    // Failures are printed as they come; then one line says what ran.
    bool run_all() {
        const std::uint64_t rules = rule_table();
        const std::uint64_t streams = random_streams();
        const std::uint64_t aligned = alignments();
        const std::uint64_t boundaries = block_boundaries();
        const std::uint64_t stretches = long_stretches();
        const std::uint64_t pairs = drop_pairs();
        print(name), print(": rule table "), print(rules), print(", random streams "), print(streams);
        print(", alignments and tails "), print(aligned), print(", block boundaries "), print(boundaries);
        print(", long stretches "), print(stretches), print(", drop pairs "), print(pairs);
        if (failures == 0) {
            print(": ok\n");
        } else {
            print(": "), print(failures), print(" failures\n");
        }
        return failures == 0;
    }
};

// The emulator's own vpcompressb, with every mask bit set and with a
// mixed mask, against a scalar reference.
__attribute__((target("avx512f,avx512bw,avx512vbmi2"))) bool emulator_compresses_right() {
    alignas(64) unsigned char bytes[64];
    alignas(64) unsigned char packed[64];
    for (int i = 0; i < 64; ++i) bytes[i] = static_cast<unsigned char>(3 * i + 1);
    const __m512i v = _mm512_load_si512(bytes);
    for (const std::uint64_t mask : {~std::uint64_t{0}, std::uint64_t{0x9e3779b97f4a7c15ULL}}) {
        _mm512_store_si512(packed, _mm512_maskz_compress_epi8(_cvtu64_mask64(mask), v));
        int w = 0;
        for (int i = 0; i < 64; ++i) {
            if ((mask >> i) & 1) {
                if (packed[w++] != bytes[i]) return false;
            }
        }
        for (; w < 64; ++w) {
            if (packed[w] != 0) return false;
        }
    }
    return true;
}

// The kernel the dispatcher must pick on this CPU model: from "expect=NAME"
// on the command line that the boot loader passes.
std::string_view expected_kernel(std::uint32_t multiboot_info) {
    const auto* info = reinterpret_cast<const std::uint32_t*>(static_cast<std::uintptr_t>(multiboot_info));
    constexpr std::uint32_t has_command_line = 1 << 2;
    if (info == nullptr || (info[0] & has_command_line) == 0) return {};
    const char* line = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(info[4]));
    std::string_view rest(line);
    const std::size_t at = rest.find("expect=");
    if (at == std::string_view::npos) return {};
    rest.remove_prefix(at + 7);
    return rest.substr(0, rest.find(' '));
}

bool run_checks(std::string_view expected) {
    if (expected.empty()) {
        print("no expect=KERNEL on the image's command line\n");
        return false;
    }
    print("expected kernel: "), print(expected), print("\n");
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512vbmi2") && !emulator_compresses_right()) {
        print(
            "this emulator computes vpcompressb with a full mask wrong; use a fixed build "
            "(tests/emulated/build-bochs.sh)\n");
        return false;
    }
    bool passed = true;
    print("kernels this CPU supports:");
    for (const auto& k : lfsqueeze::detail::all_kernels()) {
        if (k.supported()) print(" "), print(k.name);
    }
    print("\n");
    for (const auto& k : lfsqueeze::detail::all_kernels()) {
        if (!k.supported()) continue;
        kernel_check check{k.name, k.squeeze};
        passed = check.run_all() && passed;
    }
    const std::string_view chosen = lfsqueeze::kernel_name();  // what --version names
    print("dispatcher chose "), print(chosen), print("\n");
    if (chosen != expected) passed = false;
    kernel_check dispatched{"dispatched", lfsqueeze::squeeze};
    const std::uint64_t rules = dispatched.rule_table();
    print("dispatched: rule table "), print(rules), print(dispatched.failures == 0 ? ": ok\n" : ": failures\n");
    return passed && dispatched.failures == 0;
}

}  // namespace

extern "C" void (*__init_array_start[])();
extern "C" void (*__init_array_end[])();

extern "C" [[noreturn]] void image_main(std::uint32_t multiboot_info) {
    for (auto* init = __init_array_start; init != __init_array_end; ++init) (*init)();
    image::start_serial();
    print("lfsqueeze kernel checks on the emulated CPU\n");
    print(run_checks(expected_kernel(multiboot_info)) ? "PASS\n" : "FAIL\n");
    image::end_emulation();
}
