// The PC on Windows.
#pragma once

#include "pc/machine.h"
#include "pc/win/console.h"
#include "pc/win/dos.h"

namespace pc::win {

struct computer {
  computer(int argc, const wchar_t* const* argv, const wchar_t* const* envp) : dos(bios, argc, argv, envp) {}
  // Declaration order matters: dos is built from bios, and machine from both, so bios comes first.
  win::bios bios;
  win::dos dos;
  ::pc::machine machine{dos, bios};
};

}  // namespace pc::win
