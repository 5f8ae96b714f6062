// The floating-point fault mapping.
//
// Every floating-point fault that the arithmetic traps ends up here and becomes a
// numbered error: the software arithmetic of extended.h raises its faults through
// this one function, and start-up directs the faults of a trapping coprocessor to
// it as well, so that both ways of doing arithmetic give the same error numbers.
// Underflow and inexact results are masked and never come here.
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
    case fp_fault::invalid_operation:
      raise_error(error::overflow);
    case fp_fault::zero_divide:
      raise_error(error::division_by_zero);
    case fp_fault::other:
      break;
  }
  raise_error(error::illegal_function_call);
}

}  // namespace rt
