// The whole program in-process against the simulated PC: command tail, clock
// and disk before -> disk after, the redirected stream or the screen, the
// return code.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "app/main_sequence.h"
#include "pc/sim/computer.h"
#include "rt/runtime.h"
#include "support.h"
#include "whole_run.h"

namespace {

using namespace std::string_literals;

using test_support::banner;

// The error stop's report starts on a fresh line and gives the call in progress as segment:offset.
// The segment is fixed at 1244h because the simulated PC loads the code 10h above its prefix at
// 1234h, so only the offset varies.
std::string report(const std::string& message, const std::string& location) {
  return "\r\n" + message + " in module VORNIK10 at address 1244:" + location + "\r\n";
}

// The elapsed number brings its own sign position: a blank before " 30.2334", a minus before
// "-3.051758E-05". Callers must include that blank, or the expected line is one character short.
std::string entry(const std::string& in, const std::string& out, const std::string& elapsed) {
  return "In > " + in + "  Out > " + out + "  Elapsed (min.) > " + elapsed + "\r\n";
}

const std::string time_in_file = "VORNIKIN.DAT";
const std::string log_file = "VORNIK.LOG";

using machine = test_support::whole_run;

// Rows fill the fields by position, so their order matters. For the four files {} means that no
// such file exists, while "" means an empty one; the two lead to different errors, 53 and 62.
struct program_case {
  const char* what;
  std::string tail;
  pc::dos_time time;
  std::optional<std::string> time_in_before, log_before;
  std::optional<std::string> time_in_after, log_after;  // nullopt: no such file
  std::string stream;
  int return_code;
};

// What a time-in at 12:34:56 writes: the minutes since midnight to seven digits, 12 * 60 + 34 + 56
// / 60 = 754.9333, then the clock text.
const std::string genuine = " 754.9333\r\n12:34:56\r\n";
// The exact difference is 30 min 14 s, or 30.2333. The time-in has been rounded to 754.9333 in the
// file, though, and 785.1667 - 754.9333 in single precision prints as 30.2334.
const std::string first_entry = entry("12:34:56", "13:05:10", " 30.2334");

class Program : public ::testing::TestWithParam<program_case> {};

TEST_P(Program, DiskStreamAndReturnCode) {
  const program_case& c = GetParam();
  machine m;
  // Only nullopt leaves the file out; an empty string still creates it.
  if (c.time_in_before) m.put(time_in_file, *c.time_in_before);
  if (c.log_before) m.put(log_file, *c.log_before);
  EXPECT_EQ(m.run(c.tail, c.time), c.return_code);
  EXPECT_EQ(m.pc.dos.standard_output, c.stream);
  EXPECT_EQ(m.file(time_in_file), c.time_in_after);
  EXPECT_EQ(m.file(log_file), c.log_after);
}

// A time-out at `out` against a time-in file written at `in`, both days alike.
program_case time_out(const char* what, const std::string& time_in, pc::dos_time out, const std::string& clock_in,
                      const std::string& clock_out, const std::string& elapsed) {
  const std::string e = entry(clock_in, clock_out, elapsed);
  // The time-in stays as it was, the log is created, and the same entry goes to both the log and
  // the stream, where an empty line sets it off from the banner.
  return {what, " /o", out, time_in, std::nullopt, time_in, e, banner + "\r\n" + e, 0};
}

program_case time_out_error(const char* what, const std::string& time_in, const std::string& message,
                            const std::string& location, int code) {
  // A failed time-out leaves the time-in alone and creates no log. The location tells which step
  // stopped the run, and the return code is the error's number.
  return {what, " /o", {13, 5, 10, 0}, time_in, std::nullopt, time_in, std::nullopt, banner + report(message, location),
          code};
}

// A clock behind the time-in counts as the next day: 10 - 1430 + 1440 = 20, and one second behind
// gives 1439.983. The tiny negative differences within the same second are rounding and stay
// negative. A first line without digits reads as 0, so the elapsed time is the whole clock,
// 785.1667. A comma ends a value as a line end does, but a lone line feed does not, so the second
// input finds the end of the file. An end-of-file byte is overwritten only at the log's very end.
INSTANTIATE_TEST_SUITE_P(
    Cases, Program,
    ::testing::Values(
        program_case{"no tail", "", {12, 34, 56, 0}, {}, {}, {}, {}, banner, 0},
        program_case{"blank tail", "    ", {12, 34, 56, 0}, {}, {}, {}, {}, banner, 0},
        program_case{"other switch", " /x", {12, 34, 56, 0}, genuine, {}, genuine, {}, banner, 0},
        program_case{"switch then blank", " /i ", {12, 34, 56, 0}, {}, {}, {}, {}, banner, 0},
        program_case{"time-in", " /i", {12, 34, 56, 0}, {}, {}, genuine, {}, banner, 0},
        program_case{"time-in in capitals after text", " x/I", {12, 34, 56, 0}, {}, {}, genuine, {}, banner, 0},
        program_case{"time-in replaces both lines",
                     " /i",
                     {0, 0, 1, 0},
                     genuine,
                     {},
                     " 1.666667E-02\r\n00:00:01\r\n",
                     {},
                     banner,
                     0},
        program_case{"time-in at midnight", " /i", {0, 0, 0, 0}, {}, {}, " 0\r\n00:00:00\r\n", {}, banner, 0},
        program_case{
            "time-in rounds the hundredths", " /i", {23, 59, 59, 50}, {}, {}, " 1440\r\n24:00:00\r\n", {}, banner, 0},
        time_out("genuine time-in", genuine, {13, 5, 10, 0}, "12:34:56", "13:05:10", " 30.2334"),
        program_case{"time-out appends to a log with lines",
                     " log /O",
                     {13, 5, 10, 0},
                     genuine,
                     "old line\r\n",
                     genuine,
                     "old line\r\n" + first_entry,
                     banner + "\r\n" + first_entry,
                     0},
        program_case{"time-out over the log's end-of-file byte",
                     " /o",
                     {13, 5, 10, 0},
                     genuine,
                     "old line\r\n\x1A",
                     genuine,
                     "old line\r\n" + first_entry,
                     banner + "\r\n" + first_entry,
                     0},
        program_case{"time-out keeps a line written after an old end-of-file byte",
                     " /o",
                     {13, 5, 10, 0},
                     genuine,
                     "old line\r\n\x1A"
                     "other\r\n",
                     genuine,
                     "old line\r\n\x1A"
                     "other\r\n" +
                         first_entry,
                     banner + "\r\n" + first_entry,
                     0},
        time_out("trailing blanks", " 754.9333   \r\n12:34:56  \r\n", {13, 5, 10, 0}, "12:34:56", "13:05:10",
                 " 30.2334"),
        time_out("a comma on the first line", "754.9333,12:34:56\r\n", {13, 5, 10, 0}, "12:34:56", "13:05:10",
                 " 30.2334"),
        time_out("no digits", "abc\r\n12:34:56\r\n", {13, 5, 10, 0}, "12:34:56", "13:05:10", " 785.1667"),
        time_out("same second, not read back exactly", genuine, {12, 34, 56, 0}, "12:34:56", "12:34:56",
                 " 6.103516E-05"),
        time_out("same second, read back exactly", " 720.5\r\n12:00:30\r\n", {12, 0, 30, 0}, "12:00:30", "12:00:30",
                 " 0"),
        time_out("same second, below", " 495.0167\r\n08:15:01\r\n", {8, 15, 1, 0}, "08:15:01", "08:15:01",
                 "-3.051758E-05"),
        time_out("same second, exponent form", " 1.666667E-02\r\n00:00:01\r\n", {0, 0, 1, 0}, "00:00:01", "00:00:01",
                 "-1.862645E-09"),
        time_out("across midnight", " 1430\r\n23:50:00\r\n", {0, 10, 0, 0}, "23:50:00", "00:10:00", " 20"),
        time_out("clock seconds before the time-in", genuine, {12, 34, 50, 0}, "12:34:56", "12:34:50", " 1439.9"),
        time_out("clock one second before the time-in", genuine, {12, 34, 55, 0}, "12:34:56", "12:34:55", " 1439.983"),
        program_case{"time-out without a time-in",
                     " /o",
                     {13, 5, 10, 0},
                     {},
                     "old\r\n",
                     {},
                     "old\r\n",
                     banner + report("File not found", "0255"),
                     53},
        time_out_error("empty time-in", "", "Input past end of file", "026B", 62),
        time_out_error("one line only", " 754.9333\r\n", "Input past end of file", "0286", 62),
        time_out_error("line feeds only", "754.9333\n12:34:56\n", "Input past end of file", "0286", 62),
        time_out_error("a percent sign", "%5\r\n12:34:56\r\n", "Type mismatch", "029E", 13),
        time_out_error("beyond the double range", "1E400\r\n12:34:56\r\n", "Overflow", "029E", 6),
        time_out_error("beyond the single range", "1E39\r\n12:34:56\r\n", "Overflow", "029E", 6)),
    test_support::described());

TEST(ProgramRuns, TheSwitchIsTheLastTwoCharactersInEitherCase) {
  // The job a tail selects: none, the time-in or the time-out.
  enum job { none, in, out };
  // A blank or letter after the switch deselects it, and whatever stands before it is ignored. C9h
  // is 'I' with the high bit set: folding the case must not turn it into a switch.
  const struct {
    std::string tail;
    job selected;
  } cases[] = {
      {"", none},        {"     ", none},      {" /i", in},      {" /I", in},     {" /o", out},
      {" /O", out},      {" x/I", in},         {" log /o", out}, {"   /i", in},   {" /i ", none},
      {" /i now", none}, {" /x", none},        {" /io", none},   {" i", none},    {" /", none},
      {"\t/i", in},      {" \x80\xFF/o", out}, {" /\xC9", none}, {" \xC0/i", in},
  };
  for (const auto& c : cases) {
    machine m;
    // A readable time-in lets each time-out end with code 0, and it differs from what a time-in at
    // 13:05:10 writes, so a rewrite shows.
    m.put(time_in_file, " 1\r\n00:01:00\r\n");
    EXPECT_EQ(m.run(c.tail, {13, 5, 10, 0}), 0) << c.tail;
    EXPECT_EQ(m.file(time_in_file) != " 1\r\n00:01:00\r\n", c.selected == in) << c.tail;
    // Each run has a new machine without a log, so a log can only come from this time-out.
    EXPECT_EQ(m.file(log_file).has_value(), c.selected == out) << c.tail;
    // The banner has five line ends; a time-out adds the empty line and its entry.
    const std::size_t lines = c.selected == out ? 7 : 5;
    EXPECT_EQ(std::count(m.pc.dos.standard_output.begin(), m.pc.dos.standard_output.end(), '\n'), lines) << c.tail;
  }
}

TEST(ProgramRuns, TimeInThenTwoTimeOuts) {
  machine m;
  // The 20 hundredths round down to 12:34:56, which gives the genuine file. The later runs need
  // that file on the same disk, hence the ASSERTs.
  ASSERT_EQ(m.run(" /i", {12, 34, 56, 20}), 0);
  ASSERT_EQ(m.run(" /o", {13, 5, 10, 0}), 0);
  ASSERT_EQ(m.run(" /o", {13, 5, 10, 0}), 0);
  // A time-out does not use up the time-in, so a second one at the same clock appends an identical
  // entry.
  EXPECT_EQ(m.file(log_file), first_entry + first_entry);
  EXPECT_EQ(m.file(time_in_file), genuine);
}

}  // namespace
