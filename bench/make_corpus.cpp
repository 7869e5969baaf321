// Writes a benchmark corpus to standard output: make_corpus NAME MEBIBYTES.
// make_corpus --list prints each corpus's name and what it holds, a tab
// between, for the scripts that time them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "corpus.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--list") {
        for (const auto& c : bench::corpora()) {
            std::printf("%.*s\t%.*s\n", int(c.name.size()), c.name.data(), int(c.about.size()), c.about.data());
        }
        return 0;
    }
    const auto kind = argc == 3 ? bench::corpus_by_name(argv[1]) : std::nullopt;
    if (!kind) {
        std::fprintf(stderr, "usage: make_corpus NAME MEBIBYTES (NAME:");
        for (const auto& c : bench::corpora()) std::fprintf(stderr, " %.*s", int(c.name.size()), c.name.data());
        std::fprintf(stderr, ")\n");
        return 2;
    }
    const std::size_t size = std::strtoull(argv[2], nullptr, 10) << 20;
    const std::string data = bench::make_corpus(*kind, size);
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, data.data() + done, data.size() - done);
        if (n <= 0) {
            std::perror("make_corpus: write");
            return 1;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}
