// Deterministic benchmark corpora: the same bytes on every machine and run.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bench {

enum class corpus_kind {
    lf_text,        // LF line ends, no empty lines
    lf_blank_text,  // LF line ends, with runs of empty lines
    crlf_text,      // CR LF line ends, some empty lines
    cr_text,        // lone CR line ends
    binary,         // uniformly random bytes
    random_breaks,  // a, b, space, CR and LF drawn at random: every block drops
                    // bytes, and its masks are as many as there are
};

struct corpus_info {
    corpus_kind kind;
    std::string_view name;
};

std::span<const corpus_info> corpora();
std::optional<corpus_kind> corpus_by_name(std::string_view name);

// The first `size` bytes of the corpus.
std::string make_corpus(corpus_kind kind, std::size_t size);

}  // namespace bench
