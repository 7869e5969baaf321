// Deterministic benchmark corpora: the same bytes on every machine and run.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bench {

// Each is described in the table in corpus.cpp, the one list of them.
enum class corpus_kind {
    lf_text,
    lf_blank_text,
    crlf_text,
    cr_text,
    binary,
    random_breaks,
};

struct corpus_info {
    corpus_kind kind;
    std::string_view name;
    std::string_view about;  // what a reader of the figures is told it holds
};

std::span<const corpus_info> corpora();
std::optional<corpus_kind> corpus_by_name(std::string_view name);

// The first `size` bytes of the corpus.
std::string make_corpus(corpus_kind kind, std::size_t size);

// The corpora of the kernels' sweep (kernels_bench --sweep), which looks for
// line lengths and break densities where a kernel slows down: CR LF lines of
// `line_length` bytes each (the CR LF included, 64 bytes or more; letters
// and spaces, the length varied by up to an eighth either way so that the
// breaks do not fall at one offset in every block), or bytes that are
// breaks (CR or LF) one in `1 / density` at random, the rest letters.
std::string crlf_lines(std::size_t line_length, std::size_t size);
std::string breaks_at_density(double density, std::size_t size);

}  // namespace bench
