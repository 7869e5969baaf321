// libFuzzer target: the fuzzer's bytes become a stream, cut into pieces of
// sizes it also chooses, with a chosen starting flag. Every kernel the CPU
// supports squeezes the pieces in turn, each in an allocation of exactly its
// size placed at a chosen offset from a 64-byte boundary, and must match a
// byte-at-a-time model of the rule, output and flag alike, the flag after
// every piece that ends in a break, and only then, set.
//
// Most pieces are short, which is where the carried flag and the tails go
// wrong. Some are long, up to a few hundred blocks, so that the kernels'
// block loop goes into dense packing and out again over group boundaries;
// so that a short input can make one, a long piece is built from runs of a
// short pattern repeated (a stretch of text without breaks, or of CR LF).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kernels/kernels.h"
#include "support/rule_model_strings.h"

namespace {

constexpr std::size_t short_piece_max = 400;
constexpr std::size_t long_piece_max = 32 * 1024;
constexpr std::size_t run_pattern_max = 8;
constexpr std::size_t run_repeats_max = 2048;
constexpr unsigned runs_max = 16;

struct piece {
    std::string bytes;
    std::size_t offset;  // from a 64-byte boundary
};

std::string long_piece(FuzzedDataProvider& provider) {
    std::string bytes;
    const unsigned runs = provider.ConsumeIntegralInRange<unsigned>(1, runs_max);
    for (unsigned i = 0; i < runs && bytes.size() < long_piece_max; ++i) {
        const std::string pattern =
            provider.ConsumeBytesAsString(provider.ConsumeIntegralInRange<std::size_t>(1, run_pattern_max));
        const std::size_t repeats = provider.ConsumeIntegralInRange<std::size_t>(0, run_repeats_max);
        for (std::size_t r = 0; r < repeats && bytes.size() < long_piece_max; ++r) bytes += pattern;
    }
    if (bytes.size() > long_piece_max) bytes.resize(long_piece_max);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const bool initial = provider.ConsumeBool();
    std::vector<piece> pieces;
    std::string stream;
    while (provider.remaining_bytes() > 0) {
        piece p;
        p.offset = provider.ConsumeIntegralInRange<std::size_t>(0, 63);
        if (provider.ConsumeIntegralInRange<unsigned>(0, 7) == 0) {
            p.bytes = long_piece(provider);
        } else {
            p.bytes = provider.ConsumeBytesAsString(provider.ConsumeIntegralInRange<std::size_t>(0, short_piece_max));
        }
        stream += p.bytes;
        pieces.push_back(std::move(p));
    }

    bool expected_flag = initial;
    const std::string expected = test_support::model_squeeze_carried(stream, expected_flag);

    for (const auto& kernel : lfsqueeze::detail::all_kernels()) {
        if (!kernel.supported()) continue;
        bool flag = initial;
        std::string got;
        for (const piece& p : pieces) {
            // Exactly offset + size bytes, so that AddressSanitizer sees any
            // access past the piece's end.
            const std::size_t allocated = p.offset + p.bytes.size();
            auto* base = static_cast<unsigned char*>(::operator new (allocated, std::align_val_t{64}));
            unsigned char* const buffer = base + p.offset;
            std::memcpy(buffer, p.bytes.data(), p.bytes.size());
            const std::size_t kept = kernel.squeeze(buffer, p.bytes.size(), flag);
            if (kept > p.bytes.size()) std::abort();
            got.append(reinterpret_cast<const char*>(buffer), kept);
            // The flag after each piece says whether its last byte was a
            // break: nothing else of the piece may count.
            if (!p.bytes.empty() && flag != (p.bytes.back() == '\n' || p.bytes.back() == '\r')) std::abort();
            ::operator delete (base, std::align_val_t{64});
        }
        if (got != expected || flag != expected_flag) std::abort();
    }
    return 0;
}
