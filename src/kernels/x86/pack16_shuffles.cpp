// The 16-byte left-packing shuffles of every 16-bit keep mask, for the
// x86-64 kernels that pack 16 bytes with one pshufb; written by the build
// (cmake/pack16_shuffles.cmake). Only the entries that a stream's masks
// pick are ever read: text touches a few dozen of its 4 KiB pages.
#include "kernels/x86/pack16_x86.h"

namespace lfsqueeze::detail::x86 {

// One string literal, longer than the 65536 characters that the standard
// requires a compiler to take; GCC and Clang take it (Clang warns).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverlength-strings"
alignas(64) const char pack16_shuffles[65536 * 16 + 1] =
#include "kernels/pack16_shuffles.inc"
    ;
#pragma GCC diagnostic pop

}  // namespace lfsqueeze::detail::x86
