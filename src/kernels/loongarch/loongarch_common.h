// What the LSX and LASX kernels share: the shuffle tables of their halves
// (vshuf.b indexes bytes in memory order, as pshufb does) and the table of
// kept-byte counts that places each half where the one before it ends.
#pragma once

#include "kernels/pack_tables.h"

namespace lfsqueeze::detail {
namespace {

alignas(64) constexpr auto pack_low = make_pack_table(0);
alignas(64) constexpr auto pack_high = make_pack_table(8);
alignas(64) constexpr auto kept_count = make_count_table();

}  // namespace
}  // namespace lfsqueeze::detail
