// The PC on this operating system.
#pragma once

#include "pc/host/bios.h"
#include "pc/host/dos.h"
#include "pc/machine.h"

namespace pc::host {

struct computer {
  computer(int argc, const char* const* argv, const char* const* envp) : dos(bios, argc, argv, envp) {}
  host::bios bios;
  host::dos dos;
  pc::machine machine{dos, bios};
};

}  // namespace pc::host
