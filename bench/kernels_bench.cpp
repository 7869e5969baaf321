// Throughput of every kernel, and of a naive byte loop, over in-cache
// buffers of each corpus. Each iteration copies the next window of a 16 MiB
// corpus into the buffer, so that the branch predictor meets fresh data as
// in a real stream, not one buffer it has learnt by heart. Each kernel's
// result over the whole corpus is checked against the portable kernel's
// before it is timed; only the kernel call is timed. Buffers start on a
// 64-byte boundary, as the filter's read buffer does.
//
//   kernels_bench [Google Benchmark flags]
//   kernels_bench --paired=K1,K2,... [--rounds=N] [--corpus=NAME] [--record[=DIR]]
//   kernels_bench --paired=K1,K2,... --sweep [--rounds=N] [--record[=DIR]]
//   kernels_bench --clock
//
// The paired mode runs the named kernels (or every supported one, with
// --paired alone) interleaved window by window, so that the machine's drift
// hits them alike, and prints the median GB/s of each over N rounds and its
// ratio to the first kernel's. With --record, the same figures are also
// written as a record, DIR/CPU/DATE-kernels.tsv (DIR by default the
// source's bench/records, whose README describes the files). --sweep times
// the sweep's corpora instead (bench/corpus.h: CR LF lines from 64 B to
// 8 KiB, break densities from 0.1% to 100%), and ends each of its two
// halves with each kernel's worst speed over its best there, which names
// where a kernel has a valley; its record is DATE-sweep.tsv. --clock prints
// the clock the core runs at, as
// measured by a chain of dependent adds (one a cycle): a virtual machine's
// "cpu MHz" is often the nominal clock.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corpus.h"
#include "kernels/kernels.h"

namespace {

using lfsqueeze::detail::kernel_fn;

constexpr std::size_t buffer_size = std::size_t{LFSQUEEZE_BUFFER_KIB} * 1024;  // the filter's read size
constexpr std::size_t corpus_size = 16 << 20;
constexpr std::size_t alignment = 64;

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

struct named_kernel {
    std::string name;
    kernel_fn squeeze;
};

std::vector<named_kernel> benchmarked_kernels() {
    std::vector<named_kernel> result{{"naive", naive_squeeze}};
    for (const auto& k : lfsqueeze::detail::all_kernels()) {
        if (k.supported()) result.push_back({std::string(k.name), k.squeeze});
    }
    return result;
}

struct aligned_buffer {
    struct free_deleter {
        void operator()(unsigned char* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<unsigned char[], free_deleter> data{
        static_cast<unsigned char*>(std::aligned_alloc(alignment, buffer_size))};
};

// The corpus squeezed a buffer at a time, as the filter does.
std::string squeezed(kernel_fn kernel, const std::string& input) {
    std::string out;
    aligned_buffer work;
    bool flag = false;
    for (std::size_t at = 0; at < input.size(); at += buffer_size) {
        const std::size_t n = std::min(buffer_size, input.size() - at);
        std::memcpy(work.data.get(), input.data() + at, n);
        out.append(reinterpret_cast<const char*>(work.data.get()), kernel(work.data.get(), n, flag));
    }
    return out;
}

// Squeezes the window at `at` in the buffer and returns the seconds taken.
double timed_window(kernel_fn kernel, const std::string& input, std::size_t at, unsigned char* work) {
    std::memcpy(work, input.data() + at, buffer_size);
    bool flag = false;
    const auto start = std::chrono::steady_clock::now();
    std::size_t kept = kernel(work, buffer_size, flag);
    const auto stop = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(kept);
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(stop - start).count();
}

void run_kernel(benchmark::State& state, kernel_fn kernel, const std::string& input, const std::string& expected) {
    if (squeezed(kernel, input) != expected) {
        state.SkipWithError("result differs from the portable kernel's");
        return;
    }
    aligned_buffer work;
    std::size_t window = 0;
    for (auto _ : state) {
        state.SetIterationTime(timed_window(kernel, input, window, work.data.get()));
        window = (window + buffer_size) % input.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer_size));
}

// The CPU's name, with its family and model numbers where /proc/cpuinfo
// gives them: a virtual machine may show a bare "AMD EPYC", and the family
// and model tell its generation.
std::string cpu_model() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string name = "unknown", family, model;
    for (std::string line; std::getline(cpuinfo, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            if (name != "unknown") break;  // end of the first CPU's entry
            continue;
        }
        const std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
        const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        if (key == "model name") name = value;
        if (key == "cpu family") family = value;
        if (key == "model") model = value;
    }
    if (!family.empty() && !model.empty()) name += " (family " + family + ", model " + model + ")";
    return name;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The source's commit as git describes it, "-dirty" with local changes.
std::string source_commit() {
    std::string commit;
    if (FILE* git = popen("git -C '" LFSQUEEZE_SOURCE_DIR "' describe --always --dirty --abbrev=12 2>/dev/null", "r")) {
        char line[128];
        if (std::fgets(line, sizeof line, git) != nullptr) commit = line;
        pclose(git);
    }
    while (!commit.empty() && commit.back() == '\n') commit.pop_back();
    return commit.empty() ? "unknown" : commit;
}

// The processors this process may run on, as taskset left them.
std::string cpus_allowed() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Cpus_allowed_list:", 0) == 0) {
            const std::size_t at = line.find_first_not_of(" \t", line.find(':') + 1);
            return at == std::string::npos ? "" : line.substr(at);
        }
    }
    return "unknown";
}

// The record's folder for this CPU: its name in lower case, each run of
// other characters one '-'.
std::string cpu_folder(const std::string& model) {
    std::string out;
    for (const char c : model) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

// Every round squeezes each window of the corpus with every kernel in turn,
// starting with a different kernel each window. The heading says when, from
// which commit, on which CPU and by which command the figures were made;
// with a record folder, the figures also go to a file there, one row a
// corpus and kernel.
// A corpus the paired mode times: its name, and how to make its bytes.
struct timed_corpus {
    std::string name;
    std::function<std::string()> make;
    std::string part;  // the sweep's half it belongs to, or ""
};

std::vector<timed_corpus> named_corpora(const std::string& only) {
    std::vector<timed_corpus> result;
    for (const bench::corpus_info& c : bench::corpora()) {
        if (only.empty() || c.name == only)
            result.push_back(
                {std::string(c.name), [kind = c.kind] { return bench::make_corpus(kind, corpus_size); }, ""});
    }
    return result;
}

std::vector<timed_corpus> sweep_corpora() {
    std::vector<timed_corpus> result;
    for (const std::size_t length :
         {64, 96, 128, 192, 256, 384, 512, 768, 1024, 1280, 1536, 2048, 3072, 4096, 6144, 8192}) {
        result.push_back({"crlf-lines-" + std::to_string(length),
                          [length] { return bench::crlf_lines(length, corpus_size); }, "line length"});
    }
    for (const double percent : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0}) {
        char name[32];
        std::snprintf(name, sizeof name, "breaks-%g%%", percent);
        result.push_back(
            {name, [percent] { return bench::breaks_at_density(percent / 100, corpus_size); }, "break density"});
    }
    return result;
}

int run_paired(const std::vector<named_kernel>& kernels, int rounds, const std::vector<timed_corpus>& corpora,
               const std::string& command, const std::string& record_dir, const char* kind) {
    char date[32], stamp[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H%M", std::gmtime(&now));
    const std::string model = cpu_model(), commit = source_commit(), cpus = cpus_allowed();
    std::printf("### %s · commit %s · %s\n\n", date, commit.c_str(), model.c_str());
    std::printf(
        "Command: `%s` (%zu KiB buffers at 0 mod %zu; %d rounds over a %zu MiB corpus; median GB/s;"
        " CPUs allowed: %s).\n\n",
        command.c_str(), buffer_size / 1024, alignment, rounds, corpus_size >> 20, cpus.c_str());
    std::string record_path;
    std::FILE* record = nullptr;
    if (!record_dir.empty()) {
        const std::filesystem::path folder = std::filesystem::path(record_dir) / cpu_folder(model);
        std::filesystem::create_directories(folder);
        record_path = (folder / (std::string(stamp) + "-" + kind + ".tsv")).string();
        record = std::fopen(record_path.c_str(), "w");
        if (record == nullptr) {
            std::perror(record_path.c_str());
            return 1;
        }
        std::fprintf(record, "# record: %s\n# date: %s\n# commit: %s\n# cpu: %s\n# command: %s\n", kind, date,
                     commit.c_str(), model.c_str(), command.c_str());
        std::fprintf(
            record,
            "# cpus allowed: %s\n# measure: %zu KiB buffers at 0 mod %zu, median of %d rounds over a %zu MiB corpus\n",
            cpus.c_str(), buffer_size / 1024, alignment, rounds, corpus_size >> 20);
        std::fprintf(record, "corpus\tkernel\tgb_per_s\tratio_to_first\n");
    }
    std::printf("| corpus |");
    for (const auto& k : kernels) std::printf(" %s |", k.name.c_str());
    for (std::size_t i = 1; i < kernels.size(); ++i)
        std::printf(" %s/%s |", kernels[i].name.c_str(), kernels[0].name.c_str());
    std::printf("\n|---|");
    for (std::size_t i = 1; i < 2 * kernels.size(); ++i) std::printf("---:|");
    std::printf("\n");
    aligned_buffer work;
    int status = 0;
    // Of each kernel in the current part of a sweep: its best and worst
    // speed, and where.
    struct extreme {
        double gb_per_s;
        std::string corpus;
    };
    const std::vector<extreme> none_best(kernels.size(), {0, ""}), none_worst(kernels.size(), {1e300, ""});
    std::vector<extreme> best = none_best, worst = none_worst;
    const auto end_part = [&](const std::string& part) {
        if (part.empty()) return;
        std::printf("| worst/best over %s |", part.c_str());
        for (std::size_t i = 0; i < kernels.size(); ++i) {
            std::printf(" %.2f (%s / %s) |", worst[i].gb_per_s / best[i].gb_per_s, worst[i].corpus.c_str(),
                        best[i].corpus.c_str());
            if (record != nullptr) {
                std::fprintf(record, "worst/best over %s\t%s\t%.3f\t%s / %s\n", part.c_str(), kernels[i].name.c_str(),
                             worst[i].gb_per_s / best[i].gb_per_s, worst[i].corpus.c_str(), best[i].corpus.c_str());
            }
        }
        for (std::size_t i = 1; i < kernels.size(); ++i) std::printf(" |");
        std::printf("\n");
        best = none_best;
        worst = none_worst;
    };
    for (std::size_t c = 0; c < corpora.size(); ++c) {
        const timed_corpus& corpus = corpora[c];
        const std::string input = corpus.make();
        const std::string expected = squeezed(lfsqueeze::detail::squeeze_portable, input);
        for (const auto& k : kernels) {
            if (squeezed(k.squeeze, input) != expected) {
                std::fprintf(stderr, "%s: result of %s differs from the portable kernel's\n", corpus.name.c_str(),
                             k.name.c_str());
                status = 1;
            }
        }
        // speeds[kernel][round], and each round's ratio to the first kernel
        std::vector<std::vector<double>> speeds(kernels.size()), ratios(kernels.size());
        for (int round = 0; round < rounds; ++round) {
            std::vector<double> seconds(kernels.size());
            std::size_t window = 0;
            for (std::size_t at = 0; at + buffer_size <= input.size(); at += buffer_size, ++window) {
                for (std::size_t j = 0; j < kernels.size(); ++j) {
                    const std::size_t i = (j + window) % kernels.size();
                    seconds[i] += timed_window(kernels[i].squeeze, input, at, work.data.get());
                }
            }
            for (std::size_t i = 0; i < kernels.size(); ++i) {
                speeds[i].push_back(static_cast<double>(window * buffer_size) / seconds[i] / 1e9);
                ratios[i].push_back(seconds[0] / seconds[i]);
            }
        }
        std::printf("| %s |", corpus.name.c_str());
        for (const auto& s : speeds) std::printf(" %.2f |", median(s));
        for (std::size_t i = 1; i < kernels.size(); ++i) std::printf(" %.3f |", median(ratios[i]));
        std::printf("\n");
        for (std::size_t i = 0; record != nullptr && i < kernels.size(); ++i) {
            std::fprintf(record, "%s\t%s\t%.2f\t%.3f\n", corpus.name.c_str(), kernels[i].name.c_str(),
                         median(speeds[i]), median(ratios[i]));
        }
        for (std::size_t i = 0; i < kernels.size(); ++i) {
            const double v = median(speeds[i]);
            if (v > best[i].gb_per_s) best[i] = {v, corpus.name};
            if (v < worst[i].gb_per_s) worst[i] = {v, corpus.name};
        }
        if (c + 1 == corpora.size() || corpora[c + 1].part != corpus.part) end_part(corpus.part);
    }
    if (record != nullptr) {
        if (std::fclose(record) != 0) {
            std::perror(record_path.c_str());
            return 1;
        }
        std::printf("\nrecord written to %s\n", record_path.c_str());
    }
    return status;
}

// Cycles a second of this core: 100 dependent adds a step take 100 cycles.
double measured_clock_hz() {
#if defined(__x86_64__) || defined(__aarch64__)
    const auto chain = [](long steps) {
        long x = 0;
        for (long i = 0; i < steps; ++i) {
#if defined(__x86_64__)
            asm volatile(".rept 100\n\taddq $1, %0\n\t.endr" : "+r"(x));
#else
            asm volatile(".rept 100\n\tadd %0, %0, #1\n\t.endr" : "+r"(x));
#endif
        }
        return x;
    };
    chain(1 << 20);  // to full speed
    std::vector<double> hz;
    for (int round = 0; round < 7; ++round) {
        const long steps = 2 << 20;
        const auto started = std::chrono::steady_clock::now();
        chain(steps);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        hz.push_back(100.0 * static_cast<double>(steps) / took.count());
    }
    return median(hz);
#else
    return 0;
#endif
}

void register_all() {
    const auto kernels = benchmarked_kernels();
    for (const bench::corpus_info& corpus : bench::corpora()) {
        const std::string input = bench::make_corpus(corpus.kind, corpus_size);
        const std::string expected = squeezed(lfsqueeze::detail::squeeze_portable, input);
        for (const auto& k : kernels) {
            const std::string name = std::string(corpus.name) + "/" + k.name;
            benchmark::RegisterBenchmark(name.c_str(), [fn = k.squeeze, input, expected](benchmark::State& state) {
                run_kernel(state, fn, input, expected);
            })->UseManualTime();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto value_of = [&](const char* flag) -> const char* {
        const std::size_t n = std::strlen(flag);
        for (int i = 1; i < argc; ++i) {
            if (std::strncmp(argv[i], flag, n) == 0 && (argv[i][n] == '=' || argv[i][n] == '\0')) {
                return argv[i][n] == '=' ? argv[i] + n + 1 : "";
            }
        }
        return nullptr;
    };
    if (value_of("--clock") != nullptr) {
        const double hz = measured_clock_hz();
        if (hz == 0) {
            std::fprintf(stderr, "kernels_bench: --clock is measured on x86-64 and aarch64 only\n");
            return 2;
        }
        std::printf("clock: %.3f GHz (median of 7 runs of 200 M dependent adds; CPUs allowed: %s)\n", hz / 1e9,
                    cpus_allowed().c_str());
        return 0;
    }
    if (const char* paired = value_of("--paired")) {
        std::vector<named_kernel> chosen;
        const auto available = benchmarked_kernels();
        std::string list = paired;
        for (std::size_t at = 0; !list.empty() && at != std::string::npos;) {
            const std::size_t comma = list.find(',', at);
            const std::string name = list.substr(at, comma == std::string::npos ? comma : comma - at);
            const auto it =
                std::find_if(available.begin(), available.end(), [&](const auto& k) { return k.name == name; });
            if (it == available.end()) {
                std::fprintf(stderr, "kernels_bench: no supported kernel named %s\n", name.c_str());
                return 2;
            }
            chosen.push_back(*it);
            at = comma == std::string::npos ? comma : comma + 1;
        }
        if (chosen.empty()) chosen.assign(available.begin() + 1, available.end());  // all but naive
        const char* rounds = value_of("--rounds");
        const char* corpus = value_of("--corpus");
        const char* record = value_of("--record");
        std::string command = "kernels_bench";
        for (int i = 1; i < argc; ++i) command.append(" ").append(argv[i]);
        std::string record_dir = record == nullptr ? "" : record;
        if (record != nullptr && record_dir.empty()) record_dir = LFSQUEEZE_SOURCE_DIR "/bench/records";
        const bool sweep = value_of("--sweep") != nullptr;
        return run_paired(chosen, rounds ? std::atoi(rounds) : 9,
                          sweep ? sweep_corpora() : named_corpora(corpus ? corpus : ""), command, record_dir,
                          sweep ? "sweep" : "kernels");
    }
    register_all();
    benchmark::AddCustomContext("cpu_model", cpu_model());
    benchmark::AddCustomContext("buffer_alignment", "0 mod 64 bytes");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
