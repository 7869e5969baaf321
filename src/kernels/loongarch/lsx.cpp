// LoongArch LSX kernel (loong64's baseline: every LoongArch CPU that runs
// Debian has LSX): 64 bytes a step as four 16-byte vectors. A compare finds
// the CRs and a bit select makes them LF; the breaks are then the LFs, and
// one compare finds them. vmskltz.b takes a compare result's byte signs to a
// 16-bit mask, as pmovmskb does on x86, and two rounds of vpackev put the
// four in one doubleword, moved out once. Blocks with drops are left-packed
// 16 bytes at a time as the x86 kernels do with pshufb: one vshuf.b, from two
// 8-byte shuffles indexed by the 8-bit keep masks of the quarter's halves,
// packs each half in place; the quarter is stored whole, and its high half
// again where the low half's kept bytes end, each quarter where the one
// before ends.
#include "kernels/kernels.h"

#include <lsxintrin.h>

#include <cstdint>

#include "kernels/block_loop.h"
#include "kernels/loongarch/loongarch_common.h"

namespace lfsqueeze::detail {
namespace {

struct lsx {
    struct block {
        __m128i v0, v1, v2, v3;
        std::uint64_t breaks;
    };

    static __m128i cr_to_lf(__m128i b) noexcept {
        return __lsx_vbitsel_v(b, __lsx_vreplgr2vr_b('\n'), __lsx_vseq_b(b, __lsx_vreplgr2vr_b('\r')));
    }

    static block load(const unsigned char* p) noexcept {
        const __m128i lf = __lsx_vreplgr2vr_b('\n');
        const __m128i v0 = cr_to_lf(__lsx_vld(p, 0)), v1 = cr_to_lf(__lsx_vld(p, 16));
        const __m128i v2 = cr_to_lf(__lsx_vld(p, 32)), v3 = cr_to_lf(__lsx_vld(p, 48));
        const auto mask = [&lf](__m128i v) { return __lsx_vmskltz_b(__lsx_vseq_b(v, lf)); };
        // Halfword 0 of each mask: bytes 0-15 of its vector.
        const __m128i m01 = __lsx_vpackev_h(mask(v1), mask(v0));
        const __m128i m23 = __lsx_vpackev_h(mask(v3), mask(v2));
        return {v0, v1, v2, v3, __lsx_vpickve2gr_du(__lsx_vpackev_w(m23, m01), 0)};
    }

    static void store(const block& k, unsigned char* out) noexcept {
        __lsx_vst(k.v0, out, 0);
        __lsx_vst(k.v1, out, 16);
        __lsx_vst(k.v2, out, 32);
        __lsx_vst(k.v3, out, 48);
    }

    // The kept bytes of 16 (keep's low 16 bits) to out; returns where they
    // end. Both stores end within the 16 bytes' own place in the input or
    // before it.
    static unsigned char* pack16(__m128i v, std::uint64_t keep, unsigned char* out) noexcept {
        const unsigned low = keep & 0xff;
        const unsigned high = (keep >> 8) & 0xff;
        const __m128i shuffle = __lsx_vilvl_d(__lsx_vldrepl_d(&pack_high[high], 0), __lsx_vldrepl_d(&pack_low[low], 0));
        const __m128i halves = __lsx_vshuf_b(v, v, shuffle);
        __lsx_vst(halves, out, 0);
        __lsx_vstelm_d(halves, out + kept_count[low], 0, 1);
        return out + kept_count[low] + kept_count[high];
    }

    static std::size_t pack(const block& k, std::uint64_t keep, unsigned char* out) noexcept {
        return pack_quarters<lsx>(k, keep, out);
    }

    static constexpr bool pack_dense_text = false;
};

}  // namespace

bool lsx_supported() noexcept { return true; }  // part of loong64's baseline

LFSQUEEZE_BLOCK_KERNEL std::size_t squeeze_lsx(unsigned char* data, std::size_t size, bool& last_was_break) noexcept {
    return squeeze_blocks<lsx>(data, size, last_was_break);
}

}  // namespace lfsqueeze::detail
