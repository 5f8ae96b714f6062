// The built program on a real terminal, under tmux: the screen it leaves, the
// key prompt after an error, and the terminal's settings afterwards.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
  void start(const std::string& script, int columns = 80, int rows = 25) {
    std::ofstream(dir_ / "script.sh") << "cd '" << dir_.string() << "'\n" << script << "\nsleep 60\n";
    tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
         " 'env TERM=xterm-256color sh " + (dir_ / "script.sh").string() + "'");
  }
  // Waits until `done` holds, a bounded number of times.
  template <class F>
  bool wait_for(F done) {
    for (int i = 0; i < 200; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::vector<std::string> screen() { return lines_of(tmux("capture-pane -p")); }
  std::string cursor() { return tmux("display -p '#{cursor_x},#{cursor_y}'"); }

  fs::path dir_;
  std::string socket_;
};

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST_F(Terminal, NormalRunLeavesTheBannerAndTheCursorBelowIt) {
  start("printf 'old text\\n'; "s + VORNIK_BINARY + "; echo $? > rc");
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir_ / "rc"); }));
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
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir_ / "rc"); }));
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
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir_ / "rc") && !read_file(dir_ / "rc").empty(); }));
  EXPECT_EQ(read_file(dir_ / "rc"), "53\n");
  const auto rows = screen();
  EXPECT_EQ(trimmed(rows[6]), "File not found in module VORNIK10 at address 0F8C:0255");
  EXPECT_EQ(trimmed(rows[8]), "");
}

}  // namespace
