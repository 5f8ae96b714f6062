// The unsigned 128-bit integer of the number code: the exact product of two
// 64-bit significands, and the dividends, quotients and shifts around it.
#pragma once

namespace rt {

__extension__ typedef unsigned __int128 u128;

}  // namespace rt
