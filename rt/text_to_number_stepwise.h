// The text-to-number conversion without its fast paths, for tests that compare
// the two.
//
// text_to_number first tries a scan for the common shape of a number (no blank
// inside it) and scales with an inline copy of the extended multiplication; when
// the text has any other shape it falls back to the character-by-character scan.
// text_to_number_stepwise always takes that scan and scales with the extended
// type's own operators, one step after the other. Both give the same double, or
// raise the same error, for every text.
#pragma once

#include <string_view>

namespace rt::detail {

double text_to_number_stepwise(std::string_view text);

}  // namespace rt::detail
