// Drives a kernel over a stream cut into pieces, each piece in its own
// exactly-sized allocation (so sanitizers see any read past its end) at a
// chosen offset, with guard bytes checked for stray writes.
#pragma once

#include <cstddef>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernels/kernels.h"
#include "support/rule_model.h"
#include "support/rule_model_strings.h"

namespace lfsqueeze::detail {
// Names the kernel in test output.
void PrintTo(const kernel& k, std::ostream* os);
}  // namespace lfsqueeze::detail

namespace test_support {

// Squeezes input as consecutive pieces of the given sizes (the remainder, if
// any, forms a last piece), each laid out in its allocation as `layout`
// says, and returns the concatenated output. Adds a gtest
// failure if a kernel writes outside its piece or returns a length > size.
std::string squeeze_in_pieces(lfsqueeze::detail::kernel_fn kernel, std::string_view input,
                              std::span<const std::size_t> piece_sizes, bool& last_was_break, piece_layout layout = {});

std::string squeeze_whole(lfsqueeze::detail::kernel_fn kernel, std::string_view input, bool last_was_break = false,
                          piece_layout layout = {});

// Seeded random text of CR, LF, letters, blanks and high bytes, in which
// breaks make up about half the bytes.
std::string mixed_text(std::size_t size, unsigned seed);

// The kernels the running CPU supports; never empty.
std::vector<lfsqueeze::detail::kernel> supported_kernels();

}  // namespace test_support
