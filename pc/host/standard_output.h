// Standard output written before the machine is built, or after it is gone.
#pragma once

#include <string_view>

namespace pc::host {

// Writes bytes to standard output as they are, allocating nothing: for a
// report that comes before the machine is built, or after it is gone.
void write_standard_output(std::string_view bytes);

}  // namespace pc::host
