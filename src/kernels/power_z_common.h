// What the POWER (VSX) and IBM Z vector kernels do alike, in the vector
// language that GCC's two targets share (`__vector` types, vec_sel,
// vec_splats, vec_cmpeq): the block in four 16-byte vectors, and CR made
// LF. Included by those kernels' files after <altivec.h> or <vecintrin.h>.
#pragma once

#include <cstdint>

namespace lfsqueeze::detail {
namespace {

struct power_z_common {
    using bytes = __vector unsigned char;

    // Four named vectors, not an array: GCC keeps these in registers.
    struct block {
        bytes v0, v1, v2, v3;
        std::uint64_t breaks;
    };

    static bytes cr_to_lf(bytes b) noexcept {
        return vec_sel(b, vec_splats(static_cast<unsigned char>('\n')),
                       vec_cmpeq(b, vec_splats(static_cast<unsigned char>('\r'))));
    }
};

}  // namespace
}  // namespace lfsqueeze::detail
