// The line-break rule of lfsqueeze, over one buffer at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace lfsqueeze {

// Rewrites data[0, size) in place so that every maximal run of CR (13) and
// LF (10) bytes becomes one LF, and returns the new length (<= size).
// Bytes past the returned length are left unspecified.
//
// last_was_break carries the rule's state from one call to the next: it is
// true when the last byte seen was a CR or LF. Start a stream with false;
// feeding a stream in any split gives the same output as one call over it.
std::size_t squeeze(unsigned char* data, std::size_t size, bool& last_was_break) noexcept;

// The name of the kernel that squeeze runs on this CPU, as kernels.txt has it.
std::string_view kernel_name() noexcept;

}  // namespace lfsqueeze
