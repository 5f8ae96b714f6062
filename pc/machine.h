// The machine the run-time talks to: MS-DOS and the PC BIOS.
#pragma once

#include "pc/bios.h"
#include "pc/dos.h"

namespace pc {

struct machine {
  pc::dos& dos;
  pc::bios& bios;
};

}  // namespace pc
