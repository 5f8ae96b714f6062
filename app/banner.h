// The banner every run shows, and the names of the program's two files.
#pragma once

#include <string_view>

namespace app {

inline constexpr std::string_view title_line = "Vornik Log - v1.0 - Copyright (C) 1991 Kestrel Bay Software";
inline constexpr std::string_view support_line = "Kestrel Bay BBS - (555) 555-0142 - Marlow Falls";

inline constexpr std::string_view time_in_file = "vornikin.dat";
inline constexpr std::string_view log_file = "vornik.log";

}  // namespace app
