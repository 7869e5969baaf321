// libFuzzer target: the fuzzer's bytes become a stream, cut into pieces of
// sizes it also chooses, with a chosen starting flag. Every kernel the CPU
// supports squeezes the pieces in turn, each in an exactly-sized allocation,
// and must match a byte-at-a-time model of the rule, output and flag alike.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernels/kernels.h"
#include "support/rule_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider provider(data, size);
    const bool initial = provider.ConsumeBool();
    std::vector<std::string> pieces;
    std::string stream;
    while (provider.remaining_bytes() > 0) {
        const auto length = provider.ConsumeIntegralInRange<std::size_t>(0, 400);
        pieces.push_back(provider.ConsumeBytesAsString(length));
        stream += pieces.back();
    }

    bool expected_flag = initial;
    const std::string expected = test_support::model_squeeze_carried(stream, expected_flag);

    for (const auto& kernel : lfsqueeze::detail::all_kernels()) {
        if (!kernel.supported()) continue;
        bool flag = initial;
        std::string got;
        for (const std::string& piece : pieces) {
            auto buffer = std::make_unique<unsigned char[]>(piece.size());
            std::memcpy(buffer.get(), piece.data(), piece.size());
            const std::size_t kept = kernel.squeeze(buffer.get(), piece.size(), flag);
            if (kept > piece.size()) std::abort();
            got.append(reinterpret_cast<const char*>(buffer.get()), kept);
        }
        if (got != expected || flag != expected_flag) std::abort();
    }
    return 0;
}
