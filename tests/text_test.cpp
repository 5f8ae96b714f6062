/*
 * Checks the text layer: the command tail cut from a raw 128-byte area, a clock reading written as
 * text, the cutting and joining of texts, and the room that texts take up. Tests of the space let
 * text_var and temp_text objects draw on one text_space, then read used(), room() or
 * intermediates() to see that what is no longer held was given back. Failures are checked by
 * number: error_of yields the code of the raised error, or 0 when nothing is raised.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/dos.h"
#include "rt/error.h"
#include "rt/text.h"
#include "run_steps.h"

namespace {

using rt::temp_text;
using rt::text_space;
using rt::text_var;
using test_support::error_of;

// Lays the text out as a count byte, the characters and a closing carriage return. At most 126
// characters fit, since the return then lands on index 127. The result is copied into a string
// before the local space goes away.
std::string tail_of(std::string_view typed) {
  std::uint8_t psp[128]{};
  psp[0] = static_cast<std::uint8_t>(typed.size());
  std::copy(typed.begin(), typed.end(), psp + 1);
  psp[1 + typed.size()] = 0x0D;
  text_space space;
  return std::string(rt::command_tail(space, psp).view());
}

// Trailing blanks stay, bytes from 0x80 up pass unchanged, and a zero byte ends the tail, so "
// ab\0cd" gives "AB".
TEST(CommandTail, SkipsLeadingBlanksRaisesLettersKeepsTheRest) {
  const struct {
    std::string typed, tail;
  } cases[] = {
      {"", ""},
      {"    ", ""},
      {" /i", "/I"},
      {" foo /I ", "FOO /I "},
      {"\t/o", "\t/O"},
      {" \x80\xE1z\xFF", "\x80\xE1Z\xFF"},
      {std::string(" ab\0cd", 6), "AB"},
  };
  for (const auto& c : cases) EXPECT_EQ(tail_of(c.typed), c.tail) << c.typed;
}

TEST(CommandTail, TakesAtMost126Bytes) {
  std::uint8_t psp[128];
  // The fill also sets the count byte, to 'x' or 120, yet 126 bytes are expected: the length does
  // not follow that byte.
  std::fill(std::begin(psp), std::end(psp), 'x');
  psp[127] = 0x0D;  // the last byte of the tail area
  text_space space;
  EXPECT_EQ(rt::command_tail(space, psp).size(), 126u);
}

// 49 hundredths are dropped and 50 add a second, which carries through minutes and hours. The last
// second of the day becomes 24:00:00 and does not wrap to zero.
TEST(ClockText, RoundsFromTheHundredths) {
  const struct {
    pc::dos_time time;
    const char* text;
  } cases[] = {
      {{9, 5, 3, 49}, "09:05:03"},    {{9, 5, 3, 50}, "09:05:04"},    {{10, 59, 59, 75}, "11:00:00"},
      {{12, 34, 56, 49}, "12:34:56"}, {{12, 34, 56, 50}, "12:34:57"}, {{12, 59, 59, 50}, "13:00:00"},
      {{23, 59, 59, 49}, "23:59:59"}, {{23, 59, 59, 50}, "24:00:00"}, {{0, 0, 0, 0}, "00:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(rt::clock_text_bytes(c.time), c.text);
}

// Positions count from 1, and lengths past the end are cut short: from position 7, five characters
// of "12:34:56" give "56".
TEST(TextParts, LeftRightMiddle) {
  text_space space;
  text_var eight(space);
  eight.assign("12:34:56");
  EXPECT_EQ(rt::left_part(space, eight, 2).view(), "12");
  EXPECT_EQ(rt::middle_part(space, eight, 4, 2).view(), "34");
  EXPECT_EQ(rt::right_part(space, eight, 2).view(), "56");
  EXPECT_EQ(rt::right_part(space, eight, 0).view(), "");
  EXPECT_EQ(rt::left_part(space, eight, 0).view(), "");
  EXPECT_EQ(rt::left_part(space, eight, 100).view(), "12:34:56");
  EXPECT_EQ(rt::middle_part(space, eight, 9, 1).view(), "");
  EXPECT_EQ(rt::middle_part(space, eight, 7, 5).view(), "56");
  EXPECT_EQ(rt::right_part(space, "i", 2).view(), "i");
  EXPECT_EQ(rt::right_part(space, "", 2).view(), "");
  EXPECT_EQ(error_of([&] { rt::left_part(space, eight, -1); }), 5);
  EXPECT_EQ(error_of([&] { rt::right_part(space, eight, -1); }), 5);
  EXPECT_EQ(error_of([&] { rt::middle_part(space, eight, 0, 1); }), 5);
  // A negative length is tested before the start.
  EXPECT_EQ(error_of([&] { rt::middle_part(space, eight, 0, -1); }), 5);
  // Each part was a temporary that died with its statement, so only the eight characters of the
  // variable still take room.
  EXPECT_EQ(space.intermediates(), 0);
  EXPECT_EQ(space.used(), text_space::cost(8));
}

// The characters next to A-Z, such as "@" and "[", must stay as they are, and equality respects
// both case and trailing blanks.
TEST(TextOperations, LowerCaseAndEquality) {
  text_space space;
  EXPECT_EQ(rt::lower_case(space, "/I AZ@[`\xC0\x80").view(), "/i az@[`\xC0\x80");
  EXPECT_TRUE(rt::text_equal("/i", "/i"));
  EXPECT_FALSE(rt::text_equal("/i ", "/i"));
  EXPECT_FALSE(rt::text_equal("/I", "/i"));
  EXPECT_TRUE(rt::text_equal("", rt::right_part(space, "", 2)));
}

TEST(Concatenation, LengthLimitRaisesBeforeBuilding) {
  // The default space would be too small here: 16,386 for each operand and 32,770 for the result
  // come to 65,542, and the room would run out before the length limit is reached.
  text_space space(200000);
  text_var a(space), b(space);
  a.assign(std::string(16384, 'a'));
  b.assign(std::string(16383, 'b'));
  EXPECT_EQ(rt::concatenation(space, a, b).size(), 32767u);
  b.assign(std::string(16384, 'b'));
  const std::size_t before = space.used();
  EXPECT_EQ(error_of([&] { rt::concatenation(space, a, b); }), 5);
  EXPECT_EQ(space.used(), before);
  EXPECT_EQ(space.intermediates(), 0);
}

// A text costs its length rounded up to an even number, plus 2, and an empty one costs nothing.
TEST(TextSpace, CostsFillTheSpaceExactly) {
  EXPECT_EQ(text_space::cost(0), 0u);
  EXPECT_EQ(text_space::cost(1), 4u);
  EXPECT_EQ(text_space::cost(2), 4u);
  EXPECT_EQ(text_space::cost(3), 6u);
  text_space space;
  EXPECT_EQ(space.room(), 61274u);
  std::vector<std::unique_ptr<text_var>> held;
  held.push_back(std::make_unique<text_var>(space));
  held.back()->assign(std::string(30000, 'x'));  // 30,002
  held.push_back(std::make_unique<text_var>(space));
  held.back()->assign(std::string(31270, 'y'));  // 31,272: 61,274 in all
  EXPECT_EQ(space.room(), 0u);
  text_var more(space);
  EXPECT_EQ(error_of([&] { more.assign("z"); }), 14);
  // The empty text needs no room.
  EXPECT_EQ(error_of([&] { more.assign(""); }), 0);
  EXPECT_EQ(error_of([&] { temp_text t(space, ""); }), 0);
}

TEST(TextSpace, AssignmentReleasesThePreviousText) {
  text_space space(100);
  text_var v(space);
  v.assign(std::string(60, 'a'));  // 62
  EXPECT_EQ(space.used(), 62u);
  // A copy needs its room while the old text is still held...
  EXPECT_EQ(error_of([&] { v.assign(std::string(40, 'b')); }), 14);
  // The failed assignment must leave the old text whole.
  EXPECT_EQ(v.view(), std::string(60, 'a'));
  // ...an intermediate text moves in, and the old one goes.
  v.assign(temp_text(space, std::string(30, 'c')));
  EXPECT_EQ(space.used(), 32u);
  EXPECT_EQ(space.intermediates(), 0);
  v.assign("");
  EXPECT_EQ(space.used(), 0u);
}

// Growing the vector relocates the held texts, so the count must stay at one for each text through
// those moves.
TEST(TextSpace, TwentyIntermediateTextsAtMost) {
  text_space space;
  std::vector<temp_text> held;
  for (int i = 0; i < 20; ++i) held.emplace_back(space, "x");
  EXPECT_EQ(error_of([&] { temp_text t(space, "y"); }), 16);
  // The empty text is no intermediate text.
  EXPECT_EQ(error_of([&] { temp_text t(space, ""); }), 0);
  const std::size_t used = space.used();
  held.pop_back();
  EXPECT_EQ(space.used(), used - text_space::cost(1));
  EXPECT_EQ(error_of([&] { temp_text t(space, "y"); }), 0);
}

TEST(TextSpace, AnOperationReleasesTheIntermediateTextsItReads) {
  text_space space;
  temp_text joined = rt::concatenation(space, rt::left_part(space, "abcdef", 3), rt::right_part(space, "abcdef", 3));
  EXPECT_EQ(joined.view(), "abcdef");
  EXPECT_EQ(space.intermediates(), 1);
  EXPECT_EQ(space.used(), text_space::cost(6));
}

TEST(TextSpace, FileBuffersComeFromTheTop) {
  text_space space(1000);
  EXPECT_TRUE(space.take_top(512));
  text_var v(space);
  // 1000 less 512 leaves 488, but 488 characters cost 490; 486 characters fit exactly.
  EXPECT_EQ(error_of([&] { v.assign(std::string(488, 'a')); }), 14);
  v.assign(std::string(486, 'a'));  // 488
  EXPECT_FALSE(space.take_top(512));
  space.give_back_top(512);
  EXPECT_EQ(space.room(), 512u);
}

}  // namespace
