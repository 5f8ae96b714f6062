// The composition root may include every layer.
#include "app/main_sequence.h"
#include "pc/host/computer.h"
#include "rt/runtime.h"
