// The floating-point fault mapping.
//
// Every floating-point fault that the arithmetic traps ends up here and becomes a
// numbered error: the software arithmetic of extended.h raises its faults through
// this one function, and start-up directs the faults of a trapping coprocessor to
// it as well, so that both ways of doing arithmetic give the same error numbers.
//
// The arithmetic is the coprocessor's under the control word 1332h: bits 8-9 = 11b,
// 64-bit precision; bits 10-11 = 00b, rounding to nearest; bit 12, affine
// infinity; the exception masks (bits 0-5) clear for invalid operation (bit 0),
// division by zero (bit 2) and overflow (bit 3), which trap and come here, and
// set for denormal operand (bit 1), underflow (bit 4) and precision (bit 5),
// which never do.
#pragma once

#include "rt/error.h"

namespace rt {

enum class fp_fault {
  overflow,           // a result beyond the extended range
  invalid_operation,  // 0/0, inf - inf, 0 * inf, inf/inf
  zero_divide,        // a finite non-zero value divided by zero
  other,              // stack faults, square root of a negative, unknown instructions
};

[[noreturn]] inline void raise_fp_fault(fp_fault fault) {
  switch (fault) {
    case fp_fault::overflow:
    case fp_fault::invalid_operation: raise_error(error::overflow);
    case fp_fault::zero_divide: raise_error(error::division_by_zero);
    case fp_fault::other: break;
  }
  raise_error(error::illegal_function_call);
}

}  // namespace rt
