// An include that points the wrong way, for the layer check to find.
#pragma once
#include "pc/sim/dos.h"
