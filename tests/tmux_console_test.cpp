// The console on a real terminal: a small program over the host PC runs in a
// tmux pane of 80x25; the pane's contents and cursor are read back from tmux.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

namespace fs = std::filesystem;

using test_support::output_of;

class TerminalConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::have("tmux")) GTEST_SKIP() << "tmux is not installed";
    dir_ = test_support::temporary_directory("vornik-console");
    ASSERT_FALSE(dir_.empty());
    socket_ = "vornik-console-" + std::to_string(::getpid());
    std::ofstream(dir_ / "tmux.conf") << "set -g status off\nset -g default-terminal screen\n";
  }
  void TearDown() override {
    if (dir_.empty()) return;
    tmux("kill-server >/dev/null 2>&1");
    fs::remove_all(dir_);
  }

  std::string tmux_command(const std::string& args) const {
    return "tmux -L " + socket_ + " -f " + (dir_ / "tmux.conf").string() + " " + args;
  }
  int tmux(const std::string& args) const { return std::system(tmux_command(args).c_str()); }

  // Fills the pane with other text, runs the demo (with `redirect` after it),
  // and waits until it has ended; the pane then stays as the demo left it.
  void run_demo(const std::string& redirect) {
    std::ofstream(dir_ / "run.sh") << "i=0; while [ $i -lt 40 ]; do echo JUNKJUNKJUNK; i=$((i+1)); done\n"
                                   << "'" << CONSOLE_DEMO << "' " << redirect << "\n"
                                   << "tmux wait-for -S demo-done\n"
                                   << "sleep 120\n";
    ASSERT_EQ(tmux("new-session -d -x 80 -y 25 -s demo 'sh " + (dir_ / "run.sh").string() + "'"), 0);
    // A bound on the wait, so that a demo that never ends fails the test.
    ASSERT_EQ(std::system(("timeout 30 " + tmux_command("wait-for demo-done")).c_str()), 0);
  }

  std::vector<std::string> pane_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(output_of(tmux_command("capture-pane -p -t demo")));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    lines.resize(25);
    return lines;
  }
  // Column and row of the cursor, from 0, and whether it is visible.
  std::string cursor() const {
    std::string out = output_of(tmux_command("display -p -t demo '#{cursor_x},#{cursor_y},#{cursor_flag}'"));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  fs::path dir_;
  std::string socket_;
};

TEST_F(TerminalConsole, ClearScreenAndFiveLines) {
  run_demo("");
  const std::vector<std::string> lines = pane_lines();
  const std::vector<std::string> expected = {"", "Console demo", "a control byte: \u263A and a tab:    end", "",
                                             "last line"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], i < expected.size() ? expected[i] : "") << "row " << i + 1;
  }
  // The cursor is visible again, at column 1 of the row after the last line.
  EXPECT_EQ(cursor(), "0,5,1");
}

TEST_F(TerminalConsole, RedirectedOutputStillClearsTheTerminal) {
  run_demo("> " + (dir_ / "out.txt").string());
  for (const std::string& line : pane_lines()) EXPECT_EQ(line, "");
  EXPECT_EQ(cursor(), "0,0,1");
  std::ifstream in(dir_ / "out.txt", std::ios::binary);
  const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stream, "\r\nConsole demo\r\na control byte: \x01 and a tab:\tend\r\n\r\nlast line\r\n");
}

}  // namespace
