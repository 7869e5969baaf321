// Throughput of every kernel, and of a naive byte loop, over in-cache
// buffers of each corpus. Each iteration copies the next 128 KiB window of a
// 16 MiB corpus into the buffer, so that the branch predictor meets fresh
// data as in a real stream, not one buffer it has learnt by heart. Each
// kernel's result over the whole corpus is checked against the portable
// kernel's before it is timed; only the kernel call is timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "corpus.h"
#include "kernels/kernels.h"

namespace {

constexpr std::size_t buffer_size = std::size_t{LFSQUEEZE_BUFFER_KIB} * 1024;  // the filter's read size
constexpr std::size_t corpus_size = 16 << 20;

// The rule one byte at a time, as the simplest filter would run it.
std::size_t naive_squeeze(unsigned char* data, std::size_t size, bool& last_was_break) noexcept {
    std::size_t w = 0;
    for (std::size_t r = 0; r < size; ++r) {
        const unsigned char c = data[r];
        const bool is_break = c == '\r' || c == '\n';
        if (!is_break) {
            data[w++] = c;
        } else if (!last_was_break) {
            data[w++] = '\n';
        }
        last_was_break = is_break;
    }
    return w;
}

// The corpus squeezed a buffer at a time, as the filter does.
std::string squeezed(lfsqueeze::detail::kernel_fn kernel, const std::string& input) {
    std::string out;
    bool flag = false;
    for (std::size_t at = 0; at < input.size(); at += buffer_size) {
        std::string piece = input.substr(at, buffer_size);
        piece.resize(kernel(reinterpret_cast<unsigned char*>(piece.data()), piece.size(), flag));
        out += piece;
    }
    return out;
}

void run_kernel(benchmark::State& state, lfsqueeze::detail::kernel_fn kernel, const std::string& input,
                const std::string& expected) {
    if (squeezed(kernel, input) != expected) {
        state.SkipWithError("result differs from the portable kernel's");
        return;
    }
    std::vector<unsigned char> work(buffer_size);
    std::size_t window = 0;
    for (auto _ : state) {
        std::memcpy(work.data(), input.data() + window, buffer_size);
        window = (window + buffer_size) % input.size();
        bool flag = false;
        const auto start = std::chrono::steady_clock::now();
        const std::size_t kept = kernel(work.data(), work.size(), flag);
        const auto stop = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(kept);
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer_size));
}

void register_all() {
    for (const bench::corpus_info& corpus : bench::corpora()) {
        const std::string input = bench::make_corpus(corpus.kind, corpus_size);
        const std::string expected = squeezed(lfsqueeze::detail::squeeze_portable, input);
        auto add = [&](std::string_view kernel_name, lfsqueeze::detail::kernel_fn fn) {
            const std::string name = std::string(corpus.name) + "/" + std::string(kernel_name);
            benchmark::RegisterBenchmark(name.c_str(),
                                         [fn, input, expected](benchmark::State& state) {
                                             run_kernel(state, fn, input, expected);
                                         })
                ->UseManualTime();
        };
        add("naive", naive_squeeze);
        for (const auto& k : lfsqueeze::detail::all_kernels()) {
            if (k.supported()) add(k.name, k.squeeze);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
