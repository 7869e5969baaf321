// LoongArch LASX kernel (256-bit vectors, where HWCAP has LASX): 64 bytes a
// step as two 32-byte vectors, CRs made LF and the breaks found as in the
// LSX kernel. LASX works in two 128-bit lanes: xvmskltz.b gives each lane's
// 16-bit mask, the two vectors' merged in their lanes and moved out one lane
// at a time as a doubleword, and one
// xvshuf.b packs the four 8-byte halves of a vector, each from a shuffle
// indexed by its 8-bit keep mask; each half is stored (xvstelm.d) where the
// one before it ends.
//
// This file alone is compiled for LASX (-mlasx); the check that the CPU has
// it is in lasx_support.cpp, compiled for the baseline. Both LoongArch
// kernels pack sparsely.
#include "kernels/kernels.h"

#include <lasxintrin.h>

#include <cstdint>

#include "kernels/block_loop.h"
#include "kernels/loongarch/loongarch_common.h"

namespace lfsqueeze::detail {
namespace {

struct lasx {
    struct block {
        __m256i v0, v1;
        std::uint64_t breaks;
    };

    static __m256i cr_to_lf(__m256i b) noexcept {
        return __lasx_xvbitsel_v(b, __lasx_xvreplgr2vr_b('\n'), __lasx_xvseq_b(b, __lasx_xvreplgr2vr_b('\r')));
    }

    // xvmskltz.b leaves each lane's 16-bit mask in its doubleword 0 and
    // clears the rest: is1's masks shifted up by 32 fill the gaps, and the
    // high lane's doubleword, shifted up by 16, the rest.
    static std::uint64_t mask64(__m256i is0, __m256i is1) noexcept {
        const __m256i m = __lasx_xvor_v(__lasx_xvmskltz_b(is0), __lasx_xvslli_d(__lasx_xvmskltz_b(is1), 32));
        return __lasx_xvpickve2gr_du(m, 0) | __lasx_xvpickve2gr_du(m, 2) << 16;
    }

    static block load(const unsigned char* p) noexcept {
        const __m256i lf = __lasx_xvreplgr2vr_b('\n');
        const __m256i v0 = cr_to_lf(__lasx_xvld(p, 0)), v1 = cr_to_lf(__lasx_xvld(p, 32));
        return {v0, v1, mask64(__lasx_xvseq_b(v0, lf), __lasx_xvseq_b(v1, lf))};
    }

    static void store(const block& k, unsigned char* out) noexcept {
        __lasx_xvst(k.v0, out, 0);
        __lasx_xvst(k.v1, out, 32);
    }

    // The kept bytes of 32 (keep's low 32 bits) to out; returns where they
    // end. Every store ends within the 32 bytes' own place in the input or
    // before it.
    static unsigned char* pack32(__m256i v, std::uint64_t keep, unsigned char* out) noexcept {
        const unsigned k0 = keep & 0xff, k1 = (keep >> 8) & 0xff, k2 = (keep >> 16) & 0xff, k3 = (keep >> 24) & 0xff;
        __m256i shuffle = __lasx_xvreplgr2vr_d(static_cast<long>(pack_low[k0]));
        shuffle = __lasx_xvinsgr2vr_d(shuffle, static_cast<long>(pack_high[k1]), 1);
        shuffle = __lasx_xvinsgr2vr_d(shuffle, static_cast<long>(pack_low[k2]), 2);
        shuffle = __lasx_xvinsgr2vr_d(shuffle, static_cast<long>(pack_high[k3]), 3);
        const __m256i halves = __lasx_xvshuf_b(v, v, shuffle);
        __lasx_xvstelm_d(halves, out, 0, 0);
        out += kept_count[k0];
        __lasx_xvstelm_d(halves, out, 0, 1);
        out += kept_count[k1];
        __lasx_xvstelm_d(halves, out, 0, 2);
        out += kept_count[k2];
        __lasx_xvstelm_d(halves, out, 0, 3);
        return out + kept_count[k3];
    }

    static std::size_t pack(const block& k, std::uint64_t keep, unsigned char* out) noexcept {
        unsigned char* p = pack32(k.v0, keep, out);
        p = pack32(k.v1, keep >> 32, p);
        return static_cast<std::size_t>(p - out);
    }

    static constexpr bool pack_dense_text = false;
};

}  // namespace

LFSQUEEZE_BLOCK_KERNEL std::size_t squeeze_lasx(unsigned char* data, std::size_t size, bool& last_was_break) noexcept {
    return squeeze_blocks<lasx>(data, size, last_was_break);
}

}  // namespace lfsqueeze::detail
