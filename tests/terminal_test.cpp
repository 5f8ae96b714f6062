// The built program on a real terminal, under tmux: the screen it leaves, the
// key prompt after an error, and the terminal's settings afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

#ifndef VORNIK_BINARY
#error "VORNIK_BINARY names the program under test"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using test_support::output_of;
using test_support::read_file;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::have("tmux")) GTEST_SKIP() << "tmux is not installed";
    dir_ = test_support::temporary_directory("vornik-terminal");
    socket_ = "vornik-test-" + std::to_string(getpid());
  }
  void TearDown() override {
    if (!socket_.empty()) tmux("kill-server");
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string tmux(const std::string& args) { return output_of("tmux -L " + socket_ + " " + args + " 2>/dev/null"); }

  // Starts `script` in the directory on a terminal of 80 x 25, or as given.
  void start(const std::string& script, int columns = 80, int rows = 25, const std::string& term = "xterm-256color") {
    std::ofstream(dir_ / "script.sh") << "cd '" << dir_.string() << "'\n" << script << "\nsleep 60\n";
    tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
         " 'ulimit -c 0; env TERM=" + term + " sh " + (dir_ / "script.sh").string() + "'");
  }
  // Waits until `done` holds, a bounded number of times: long enough for a
  // machine under load, and no longer than needed when it is not.
  template <class F>
  bool wait_for(F done) {
    for (int i = 0; i < 400; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::vector<std::string> screen() { return lines_of(tmux("capture-pane -p")); }
  std::string cursor() { return tmux("display -p '#{cursor_x},#{cursor_y}'"); }
  bool cursor_visible() { return tmux("display -p '#{cursor_flag}'") == "1\n"; }
  bool has(const std::string& file) { return fs::exists(dir_ / file) && !read_file(dir_ / file).empty(); }
  // Whether some row of the screen reads `text`, trailing blanks aside.
  bool shows(const std::string& text) {
    for (const auto& row : screen())
      if (trimmed(row) == text) return true;
    return false;
  }

  fs::path dir_;
  std::string socket_;
};

TEST_F(Terminal, NormalRunLeavesTheBannerAndTheCursorBelowIt) {
  start("printf 'old text\\n'; "s + VORNIK_BINARY + "; echo $? > rc");
  ASSERT_TRUE(wait_for([&] { return has("rc"); }));
  EXPECT_EQ(read_file(dir_ / "rc"), "0\n");
  const auto rows = screen();
  ASSERT_GE(rows.size(), 5u);
  EXPECT_EQ(trimmed(rows[0]), "");
  EXPECT_EQ(trimmed(rows[1]), "Vornik Log - v1.0 - Copyright (C) 1991 Kestrel Bay Software");
  EXPECT_EQ(trimmed(rows[2]), "");
  EXPECT_EQ(trimmed(rows[3]), "Kestrel Bay BBS - (555) 555-0142 - Marlow Falls");
  for (std::size_t r = 4; r < rows.size(); ++r) EXPECT_EQ(trimmed(rows[r]), "") << r;
  EXPECT_EQ(cursor(), "0,5\n");
}

TEST_F(Terminal, ALargerTerminalIsClearedWhole) {
  start("seq 1 60 | sed 's/$/ old text old text old text old text old text old text old text old text/'; "s +
            VORNIK_BINARY + " /x; echo $? > rc",
        120, 40);
  ASSERT_TRUE(wait_for([&] { return has("rc"); }));
  const auto rows = screen();
  ASSERT_EQ(rows.size(), 40u);
  EXPECT_EQ(trimmed(rows[1]), "Vornik Log - v1.0 - Copyright (C) 1991 Kestrel Bay Software");
  for (const auto& row : rows) EXPECT_EQ(row.find("old text"), std::string::npos) << row;
}

TEST_F(Terminal, ErrorOnTheConsoleWaitsForOneKey) {
  start("stty -a > before; "s + VORNIK_BINARY + " /o; echo $? > rc; stty -a > after");
  ASSERT_TRUE(wait_for([&] {
    const auto rows = screen();
    return rows.size() > 8 && trimmed(rows[8]) == "Hit any key to return to system";
  }));
  const auto rows = screen();
  EXPECT_EQ(trimmed(rows[1]), "Vornik Log - v1.0 - Copyright (C) 1991 Kestrel Bay Software");
  EXPECT_EQ(trimmed(rows[4]), "");
  EXPECT_EQ(trimmed(rows[5]), "");
  EXPECT_EQ(trimmed(rows[6]), "File not found in module VORNIK10 at address 0F8C:0255");
  EXPECT_EQ(trimmed(rows[7]), "");
  // Still waiting: no key yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(dir_ / "rc"));

  tmux("send-keys -t 0 x");
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir_ / "after") && !read_file(dir_ / "after").empty(); }));
  EXPECT_EQ(read_file(dir_ / "rc"), "53\n");
  EXPECT_EQ(cursor(), "0,9\n");
  EXPECT_EQ(read_file(dir_ / "before"), read_file(dir_ / "after"));
  EXPECT_FALSE(fs::exists(dir_ / "vornik.log"));
}

TEST_F(Terminal, RedirectedInputSkipsTheKeyPrompt) {
  start(VORNIK_BINARY + " /o < /dev/null; echo $? > rc"s);
  ASSERT_TRUE(wait_for([&] { return has("rc"); }));
  EXPECT_EQ(read_file(dir_ / "rc"), "53\n");
  const auto rows = screen();
  EXPECT_EQ(trimmed(rows[6]), "File not found in module VORNIK10 at address 0F8C:0255");
  EXPECT_EQ(trimmed(rows[8]), "");
}

// A time-out with the program's own process id kept in the file `pid`; with
// no time-in, it shows the report, then the key prompt.
const std::string time_out_noting_its_pid = "sh -c 'echo $$ > pid; exec "s + VORNIK_BINARY + " /o'";

// A key that the terminal sends as an escape sequence is one key press: the
// prompt takes all of it, and the shell's next read gets only what is typed
// after the run.
struct key_case {
  const char* what;
  const char* key;  // as tmux names it
};

class KeyAtThePrompt : public Terminal, public ::testing::WithParamInterface<key_case> {};

TEST_P(KeyAtThePrompt, LeavesNothingForTheShell) {
  // The shell's line reaches `next` whole: written aside, then renamed.
  start(time_out_noting_its_pid + "; echo $? > rc; read line; printf '%s' \"$line\" > next.part && mv next.part next");
  ASSERT_TRUE(wait_for([&] { return shows("Hit any key to return to system"); }));
  tmux("send-keys -t 0 "s + GetParam().key);
  ASSERT_TRUE(wait_for([&] { return has("rc"); }));
  EXPECT_EQ(read_file(dir_ / "rc"), "53\n");
  tmux("send-keys -t 0 typed Enter");
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir_ / "next"); }));
  EXPECT_EQ(read_file(dir_ / "next"), "typed");
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyAtThePrompt,
                         ::testing::Values(key_case{"Up", "Up"}, key_case{"Left", "Left"}, key_case{"F5", "F5"},
                                           key_case{"Escape", "Escape"}, key_case{"Ctrl_C", "C-c"}),
                         test_support::described());

// A signal that ends the run while it waits for the key gives the terminal
// back first: its settings as before the run, the cursor shown, and the
// status a shell gives a process that the signal ended.
struct signal_case {
  const char* what;
  int number;
};

class SignalAtThePrompt : public Terminal, public ::testing::WithParamInterface<signal_case> {};

TEST_P(SignalAtThePrompt, GivesTheTerminalBack) {
  start("stty -a > before; " + time_out_noting_its_pid + "; echo $? > rc; stty -a > after");
  ASSERT_TRUE(wait_for([&] { return shows("Hit any key to return to system") && has("pid"); }));
  ASSERT_TRUE(has("before"));
  ASSERT_EQ(::kill(std::stoi(read_file(dir_ / "pid")), GetParam().number), 0);
  ASSERT_TRUE(wait_for([&] { return has("after"); }));
  EXPECT_EQ(read_file(dir_ / "rc"), std::to_string(128 + GetParam().number) + "\n");
  EXPECT_EQ(read_file(dir_ / "before"), read_file(dir_ / "after"));
  EXPECT_TRUE(cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAtThePrompt,
                         ::testing::Values(signal_case{"TERM", SIGTERM}, signal_case{"HUP", SIGHUP},
                                           signal_case{"INT", SIGINT}, signal_case{"QUIT", SIGQUIT}),
                         test_support::described());

// The screen's rows with every blank taken out, run together: text that a
// narrow terminal wraps reads the same as on a wide one.
std::string run_together(const std::vector<std::string>& rows) {
  std::string all;
  for (const auto& row : rows)
    for (const char c : row)
      if (c != ' ') all.push_back(c);
  return all;
}

// A time-out that shows its entry and then finds the log read-only: the
// entry, the report and the key prompt, whatever the terminal's size; then
// the shell's next output.
struct size_case {
  const char* what;
  int columns, rows;
};

class TerminalSize : public Terminal, public ::testing::WithParamInterface<size_case> {};

TEST_P(TerminalSize, EntryReportAndPromptVisibleAndTheShellBelowThem) {
  std::ofstream(dir_ / "vornikin.dat", std::ios::binary) << " 754.9333\r\n12:34:56\r\n";
  std::ofstream(dir_ / "vornik.log");
  fs::permissions(dir_ / "vornik.log", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  start(VORNIK_BINARY + " /o; echo $? > rc; echo NEXT"s, GetParam().columns, GetParam().rows);
  // In order, and each whole.
  const std::vector<std::string> shown = {"In>12:34:56Out>", "Elapsed(min.)>",
                                          "Path/Fileaccesserrorinmodule"
                                          "VORNIK10ataddress0F8C:0338",
                                          "Hitanykeytoreturntosystem"};
  const auto all_in_order = [&](const std::string& screen_text) {
    std::size_t at = 0;
    for (const auto& text : shown) {
      at = screen_text.find(text, at);
      if (at == std::string::npos) return false;
    }
    return true;
  };
  ASSERT_TRUE(wait_for([&] { return all_in_order(run_together(screen())); })) << tmux("capture-pane -p");
  tmux("send-keys -t 0 x");
  ASSERT_TRUE(wait_for([&] { return shows("NEXT"); })) << tmux("capture-pane -p");
  EXPECT_EQ(read_file(dir_ / "rc"), "75\n");
  const std::string screen_text = run_together(screen());
  EXPECT_TRUE(all_in_order(screen_text)) << tmux("capture-pane -p");
  EXPECT_GT(screen_text.find("NEXT"), screen_text.find(shown.back())) << tmux("capture-pane -p");
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalSize,
                         ::testing::Values(size_case{"80x24", 80, 24}, size_case{"80x7", 80, 7},
                                           size_case{"40x10", 40, 10}, size_case{"200x60", 200, 60},
                                           size_case{"30x16", 30, 16}),
                         test_support::described());

// With TERM dumb the lines reach the terminal as a stream: a clock-in text
// that holds escape sequences shows them as text and steers nothing.
TEST_F(Terminal, ADumbTerminalShowsEscapesAsText) {
  std::ofstream(dir_ / "vornikin.dat", std::ios::binary) << " 754.9333\r\n\x1b]2;TITLE\a\x1b[5;1HINJECTED\x1b[?25l\r\n";
  start(VORNIK_BINARY + " /o; echo $? > rc"s, 80, 25, "dumb");
  const std::string title = tmux("display -p '#{pane_title}'");
  ASSERT_TRUE(wait_for([&] { return has("rc"); }));
  EXPECT_EQ(read_file(dir_ / "rc"), "0\n");
  const auto rows = screen();
  ASSERT_GE(rows.size(), 7u);
  EXPECT_EQ(trimmed(rows[1]), "Vornik Log - v1.0 - Copyright (C) 1991 Kestrel Bay Software");
  EXPECT_EQ(trimmed(rows[4]), "");
  EXPECT_EQ(rows[6].rfind("In > ^[]2;TITLE^[[5;1HINJECTED^[[?25l  Out > ", 0), 0u) << rows[6];
  EXPECT_EQ(tmux("display -p '#{pane_title}'"), title);
  EXPECT_TRUE(cursor_visible());
}

// A run in the background of its terminal: it does its work and writes its
// stream, is never stopped for the terminal (with `stty tostop`), shows no
// key prompt, and leaves the terminal as it was, whether its output is
// redirected or not.
TEST_F(Terminal, ABackgroundRunLeavesTheScreenAlone) {
  start("exec 2>/dev/null; printf 'old text\\n'; stty tostop; set -m; "s + VORNIK_BINARY +
        " /i > out.txt & wait $!; echo $? > rc1; mv vornikin.dat first; " + VORNIK_BINARY +
        " /i & wait $!; echo $? > rc2; mkdir empty; cd empty; " + VORNIK_BINARY + " /o & wait $!; echo $? > ../rc3");
  ASSERT_TRUE(wait_for([&] { return has("rc3"); })) << "a failed time-out waits for no key";
  EXPECT_EQ(read_file(dir_ / "rc3"), "53\n");
  EXPECT_EQ(read_file(dir_ / "rc1"), "0\n");
  EXPECT_EQ(read_file(dir_ / "rc2"), "0\n");
  EXPECT_EQ(read_file(dir_ / "out.txt"), test_support::banner);
  EXPECT_TRUE(fs::exists(dir_ / "first"));
  EXPECT_TRUE(fs::exists(dir_ / "vornikin.dat"));
  const auto rows = screen();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(trimmed(rows[0]), "old text");
  for (std::size_t r = 1; r < rows.size(); ++r) EXPECT_EQ(trimmed(rows[r]), "") << r;
  EXPECT_EQ(cursor(), "0,1\n");
  EXPECT_TRUE(cursor_visible());
}

// A shell script that holds the time-in's lock until the file `release`
// appears, and goes on once it holds it.
const std::string hold_the_time_in =
    "(flock -x 9; while [ ! -e release ]; do sleep 0.05; done) 9<vornikin.dat &\n"
    "while flock -n -s vornikin.dat true; do sleep 0.05; done\n";

// TERM while the run waits for a lock, with its cursor hidden: the cursor
// shows again and the run ends as TERM ends a process.
TEST_F(Terminal, TermWhileWaitingForALock) {
  std::ofstream(dir_ / "vornikin.dat", std::ios::binary) << " 754.9333\r\n12:34:56\r\n";
  start(hold_the_time_in + "stty -a > before; " + time_out_noting_its_pid +
        "; echo $? > rc; stty -a > after; touch release");
  ASSERT_TRUE(wait_for([&] { return shows("Kestrel Bay BBS - (555) 555-0142 - Marlow Falls") && has("pid"); }));
  EXPECT_FALSE(cursor_visible()) << "hidden while the run waits";
  ASSERT_EQ(::kill(std::stoi(read_file(dir_ / "pid")), SIGTERM), 0);
  ASSERT_TRUE(wait_for([&] { return has("after"); }));
  EXPECT_EQ(read_file(dir_ / "rc"), std::to_string(128 + SIGTERM) + "\n");
  EXPECT_EQ(read_file(dir_ / "before"), read_file(dir_ / "after"));
  EXPECT_TRUE(cursor_visible());
}

// Ctrl-Z while the run waits for a lock: at the stop the cursor shows and
// the settings are as before; once continued the run draws its screen again
// and ends as it would have.
TEST_F(Terminal, StoppedAndContinuedWhileWaitingForALock) {
  std::ofstream(dir_ / "vornikin.dat", std::ios::binary) << " 754.9333\r\n12:34:56\r\n";
  const std::string channel = "vornik-go-" + std::to_string(getpid());
  start("set -m\n" + hold_the_time_in + "stty -a > before\n" + VORNIK_BINARY +
        " /o; echo $? > stopped; stty -a > during\n" + "tmux -L " + socket_ + " wait-for " + channel +
        "; touch release; fg; echo $? > rc");
  ASSERT_TRUE(wait_for([&] { return shows("Kestrel Bay BBS - (555) 555-0142 - Marlow Falls") && has("before"); }));
  tmux("send-keys -t 0 C-z");
  ASSERT_TRUE(wait_for([&] { return has("during"); }));
  EXPECT_EQ(read_file(dir_ / "stopped"), std::to_string(128 + SIGTSTP) + "\n");
  EXPECT_EQ(read_file(dir_ / "before"), read_file(dir_ / "during"));
  EXPECT_TRUE(cursor_visible());
  tmux("wait-for -S " + channel);
  ASSERT_TRUE(wait_for([&] { return has("rc"); }));
  EXPECT_EQ(read_file(dir_ / "rc"), "0\n");
  const auto rows = screen();
  ASSERT_GE(rows.size(), 7u);
  EXPECT_EQ(trimmed(rows[3]), "Kestrel Bay BBS - (555) 555-0142 - Marlow Falls") << "drawn again";
  EXPECT_EQ(rows[6].rfind("In > 12:34:56  Out > ", 0), 0u) << rows[6];
  EXPECT_TRUE(cursor_visible());
}

}  // namespace
