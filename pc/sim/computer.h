// A whole simulated PC: its DOS, its BIOS and display, as one machine.
#pragma once

#include "pc/machine.h"
#include "pc/sim/bios.h"
#include "pc/sim/dos.h"

namespace pc::sim {

struct computer {
  sim::bios bios;
  sim::dos dos{bios};
  pc::machine machine{dos, bios};
};

}  // namespace pc::sim
