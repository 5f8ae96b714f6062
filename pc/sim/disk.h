// The simulated disk behind the file requests of pc::sim::dos.
#pragma once

namespace pc::sim {

struct disk {};

}  // namespace pc::sim
