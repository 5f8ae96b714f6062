/*
 * Turns a 16-bit identifier or a run-time error code into the text shown for it. All texts sit in
 * one constant table, searched by halving, so a lookup allocates nothing and changes no state.
 * Error codes up to FFh are first moved into the 1000h range and fall back to a general text when
 * that range has no entry; larger codes are looked up as they are and may come back empty.
 */
#include "rt/messages.h"

#include <algorithm>
#include <array>

namespace rt {

namespace {

struct entry {
  std::uint16_t identifier;
  // Views a string literal, so a text handed out stays valid for the whole run; its length is
  // taken up to the first zero byte, and the CR and LF inside some texts belong to it.
  std::string_view text;
};

// Kept in identifier order, for a binary search.
constexpr std::array table{
    entry{0x1002, "Syntax error"},
    entry{0x1003, "RETURN without GOSUB"},
    entry{0x1004, "Out of DATA"},
    entry{0x1005, "Illegal function call"},
    entry{0x1006, "Overflow"},
    entry{0x1007, "Out of memory"},
    entry{0x1009, "Subscript out of range"},
    entry{0x100A, "Duplicate definition"},
    entry{0x100B, "Division by zero"},
    entry{0x100D, "Type mismatch"},
    entry{0x100E, "Out of string space"},
    entry{0x1010, "String formula too complex"},
    entry{0x1013, "No RESUME"},
    entry{0x1014, "RESUME without error"},
    entry{0x1018, "Device timeout"},
    entry{0x1019, "Device fault"},
    entry{0x101B, "Out of paper"},
    entry{0x1027, "CASE ELSE expected"},
    entry{0x1028, "Variable required"},
    entry{0x1032, "FIELD overflow"},
    entry{0x1033, "Internal error"},
    entry{0x1034, "Bad file name or number"},
    entry{0x1035, "File not found"},
    entry{0x1036, "Bad file mode"},
    entry{0x1037, "File already open"},
    entry{0x1038, "FIELD statement active"},
    entry{0x1039, "Device I/O error"},
    entry{0x103A, "File already exists"},
    entry{0x103B, "Bad record length"},
    entry{0x103D, "Disk full"},
    entry{0x103E, "Input past end of file"},
    entry{0x103F, "Bad record number"},
    entry{0x1040, "Bad file name"},
    entry{0x1043, "Too many files"},
    entry{0x1044, "Device unavailable"},
    entry{0x1045, "Communication-buffer overflow"},
    entry{0x1046, "Permission denied"},
    entry{0x1047, "Disk not ready"},
    entry{0x1048, "Disk-media error"},
    entry{0x1049, "Advanced feature unavailable"},
    entry{0x104A, "Rename across disks"},
    entry{0x104B, "Path/File access error"},
    entry{0x104C, "Path not found"},
    entry{0x10FF, "Unprintable error"},
    entry{0x8000, "Redo from start"},
    entry{0x8001, "Bytes free\r"},
    entry{0x8006, "Random-number seed (-32768 to 32767)"},
    entry{0x8007, "Hit any key to return to system"},
    entry{0x8008, " in "},
    entry{0x8009, " of "},
    entry{0x800A, "line "},
    entry{0x800B, "module "},
    entry{0x800C, " at address "},
    entry{0x800D, "*Break*"},
    entry{0x9000, "String space corrupt"},
    entry{0x9005, "Error in EXE file"},
    entry{0x9006, "STOP"},
    entry{0x9007, "Out of stack space"},
    entry{0x9400, "No line number in "},
    entry{0x9800, "Requires DOS 2.10 or later"},
    entry{0x9801, "Error during run-time initialization"},
    entry{0x9802, "Out of memory"},
    entry{0x9803, "DOS memory-arena error"},
    entry{0x9804, "Far heap corrupt"},
    entry{0x9A00, "R6000\r\n- stack overflow\r\n"},
    entry{0x9A02, "R6002\r\n- floating point not loaded\r\n"},
    entry{0x9A03, "R6003\r\n- integer divide by 0\r\n"},
    entry{0x9A08, "R6008\r\n- not enough space for arguments\r\n"},
    entry{0x9A09, "R6009\r\n- not enough space for environment\r\n"},
    entry{0x9A0C, "R6012\r\n- illegal near pointer use\r\n"},
    entry{0x9A0D, "R6013\r\n- illegal far pointer use\r\n"},
    entry{0x9A0E, "R6014\r\n- control-BREAK encountered\r\n"},
    entry{0x9A0F, "R6015\r\n- unexpected interrupt\r\n"},
    entry{0x9AFF, "\r\nrun-time error "},
};

// An entry added out of order stops the build here, where the search would otherwise miss entries
// silently. Equal neighbours pass this check, and the search would then find the first of them.
static_assert(std::is_sorted(table.begin(), table.end(),
                             [](const entry& a, const entry& b) { return a.identifier < b.identifier; }));

}  // namespace

std::string_view message_text(std::uint16_t identifier) {
  // Gives the first entry whose identifier is not below the one sought, which need not be a match:
  // 1008h has no entry and lands on 1009h.
  const auto it = std::lower_bound(table.begin(), table.end(), identifier,
                                   [](const entry& e, std::uint16_t id) { return e.identifier < id; });
  // The end test must come first, as an identifier above 9AFFh leaves nothing to dereference.
  return it != table.end() && it->identifier == identifier ? it->text : std::string_view{};
}

std::string_view error_message(std::uint16_t code) {
  if (code <= 0xFF) {
    // The cast loses nothing, as the code is at most FFh here: code 11 becomes 100Bh, "Division by
    // zero".
    const std::string_view text = message_text(numbered_error_message(static_cast<std::uint8_t>(code)));
    // Code 1 becomes 1001h, which has no entry, so the text under 10FFh is given instead; that
    // entry must stay in the table.
    return text.empty() ? message_text(message::unprintable_error) : text;
  }
  // No fallback here: an unknown code above FFh gives an empty view, which the caller has to
  // expect.
  return message_text(code);
}

}  // namespace rt
