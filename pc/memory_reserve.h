// Out of memory on a host: a report, never an abort.
//
// A failed allocation throws std::bad_alloc, and throwing needs memory of its
// own; a process that has none left at all cannot throw and ends in
// std::terminate instead. So the process keeps a reserve from its start, which
// the first failed allocation gives back before it throws: the exception, and
// the report of whoever catches it, are then made from the reserve.
#pragma once

namespace pc {

// Takes the reserve and arranges for its return. False when even the reserve
// cannot be had: the process has not the memory to start.
bool keep_memory_reserve();

}  // namespace pc
