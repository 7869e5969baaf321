// RVV kernel (riscv64 with the vector extension 1.0), the only file compiled
// for rv64gcv. Not the shared 64-byte block loop: RVV code does not know its
// vector length, so this is its own strip-mined loop over the buffer, in
// place, as many bytes a strip as vsetvl grants (LMUL 2: 2 x VLEN / 8).
// Each strip: CRs merged into LFs, so that the breaks are the LFs; the byte
// before each byte by one slide (vslide1up, the carried byte first); a byte
// is kept unless it and the byte before it are both LF; vcompress packs the
// kept bytes, vcpop counts them, and a store of that many writes them where
// the output has got to, which never passes the strip's own end. The strip's
// last byte, CR made LF, is carried to the next strip from the vector, with
// no branch on whether it was a CR. The check (rvv_support.cpp, compiled for
// rv64gc) reads HWCAP's V bit and, where the headers have it,
// PR_RISCV_V_GET_CONTROL: whether the kernel lets the process use V.
#include "kernels/kernels.h"

#include <riscv_vector.h>

#include <cstdint>

namespace lfsqueeze::detail {

std::size_t squeeze_rvv(unsigned char* data, std::size_t size, bool& last_was_break) noexcept {
    unsigned char* w = data;                           // next byte to write
    const unsigned char* r = data;                     // next byte to read
    unsigned char before = last_was_break ? '\n' : 0;  // the byte before the strip, CR made LF
    for (std::size_t left = size; left != 0;) {
        const std::size_t vl = __riscv_vsetvl_e8m2(left);
        const vuint8m2_t in = __riscv_vle8_v_u8m2(r, vl);
        const vuint8m2_t bytes = __riscv_vmerge_vxm_u8m2(in, '\n', __riscv_vmseq_vx_u8m2_b4(in, '\r', vl), vl);
        const vbool4_t is_break = __riscv_vmseq_vx_u8m2_b4(bytes, '\n', vl);
        const vuint8m2_t previous = __riscv_vslide1up_vx_u8m2(bytes, before, vl);
        const vbool4_t after_break = __riscv_vmseq_vx_u8m2_b4(previous, '\n', vl);
        const vbool4_t keep = __riscv_vmnand_mm_b4(is_break, after_break, vl);
        const std::size_t kept = __riscv_vcpop_m_b4(keep, vl);
        // The strip's last byte, CR made LF, carried to the next strip: the
        // last element of the merged bytes, which needs no branch on whether
        // it was a CR.
        before = __riscv_vmv_x_s_u8m2_u8(__riscv_vslidedown_vx_u8m2(bytes, vl - 1, vl));
        __riscv_vse8_v_u8m2(w, __riscv_vcompress_vm_u8m2(bytes, keep, vl), kept);
        w += kept;
        r += vl;
        left -= vl;
    }
    last_was_break = before == '\n';
    return static_cast<std::size_t>(w - data);
}

// Bytes in one vector register, for the tests' report.
std::size_t rvv_vector_bytes() noexcept { return __riscv_vsetvlmax_e8m1(); }

}  // namespace lfsqueeze::detail
