// VSX kernel for POWER10 and later (ISA 3.1): the POWER8 kernel (vsx.cpp)
// with its blocks packed by a compress, 16 bytes at a time: mtvsrbm makes
// the quarter's 16 keep bits a byte mask, xxgenpcvbm turns that into the
// permute control that moves the kept bytes to the front, in order, and one
// xxpermr and one store write them; no tables.
//
// The file is compiled for POWER8, as vsx.cpp is, and tuned for POWER10:
// only the packing's instructions are POWER10's (POWER10 below). The check
// that the CPU has ISA 3.1 is in vsx_power10_support.cpp.
#include "kernels/kernels.h"

#include <cstdint>

#include "kernels/power/vsx_common.h"

// An instruction of ISA 3.1 (or 3.0: xxpermr) in code otherwise compiled
// for POWER8: compiled for POWER10, GCC 12 gives up the register offsets of
// the loads and stores (vsx_common.h), and adds an add for each.
#define POWER10(instruction) ".machine push\n\t.machine power10\n\t" instruction "\n\t.machine pop"

namespace lfsqueeze::detail {
namespace {

struct vsx_power10 : vsx_common<vsx_power10> {
    // mtvsrbm sets little-endian byte element e of the mask where bit e of
    // keep is set, and xxgenpcvbm (3: compress, little-endian elements)
    // gives, for each output element in order, the element it takes. A
    // loaded vector holds memory byte e ^ 8 in element e (POWER8's loads
    // swap the doublewords; see vsx_common.h), so the control takes element
    // i ^ 8 for byte i. The 16 bytes are stored whole, in element order:
    // the store ends at the 16 bytes' own place in the input or before it.
    static void pack16(bytes v, std::uint64_t keep, unsigned char* out) noexcept {
        bytes mask, control, packed;
        asm(POWER10("mtvsrbm %0,%1") : "=v"(mask) : "r"(keep));
        asm(POWER10("xxgenpcvbm %x0,%1,3") : "=wa"(control) : "v"(mask));
        control = vec_xor(control, vec_splats(static_cast<unsigned char>(8)));
        asm(POWER10("xxpermr %x0,%x1,%x2") : "=wa"(packed) : "wa"(v), "wa"(control), "0"(v));
        vec_xst(packed, 0, out);
    }
};

}  // namespace

LFSQUEEZE_BLOCK_KERNEL std::size_t squeeze_vsx_power10(unsigned char* data, std::size_t size,
                                                       bool& last_was_break) noexcept {
    return squeeze_blocks<vsx_power10>(data, size, last_was_break);
}

}  // namespace lfsqueeze::detail
