// Standard output as a redirected stream on the host: a line per write, what
// is held written on the way out and by a signal that ends the run, and a
// terminal stream made safe to show.
#include "pc/host/output_stream.h"

#include "pc/host/locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using pc::host::output_stream;

// A shell that starts the tests in the background has them ignore INT and
// QUIT, which a run then leaves ignored: the tests take the default actions
// back before anything installs the run's handlers.
const bool default_actions = [] {
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGQUIT, SIG_DFL);
  return true;
}();

// A pipe that stands in for standard output.
struct stream_pipe {
  int fds[2] = {-1, -1};
  stream_pipe() {
    if (::pipe(fds) != 0) std::abort();
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
  ~stream_pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  int out() const { return fds[1]; }
  // What one read gets: one write's bytes at most, when they are small.
  std::string read_once() {
    char buffer[4096];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, std::size_t(n)) : std::string();
  }
};

void put(output_stream& s, std::string_view bytes) {
  for (const char c : bytes) s.put(static_cast<std::uint8_t>(c));
}

TEST(OutputStream, ALineAtEachLineEndAndTheRestOnTheWayOut) {
  stream_pipe p;
  {
    output_stream s(p.out(), output_stream::kind::bytes);
    put(s, "first line\r");
    EXPECT_EQ(p.read_once(), "") << "nothing before the line ends";
    put(s, "\n");
    EXPECT_EQ(p.read_once(), "first line\r\n");
    put(s, std::string("\x00\x1b[2J\xff\r\n", 8));
    EXPECT_EQ(p.read_once(), std::string("\x00\x1b[2J\xff\r\n", 8)) << "the bytes as they are";
    put(s, "Hit any key");
    s.write_held();
    EXPECT_EQ(p.read_once(), "Hit any key") << "written before the run waits";
    put(s, "last");
  }
  EXPECT_EQ(p.read_once(), "last");
}

TEST(OutputStream, ALineLongerThanTheBufferLosesNoByte) {
  stream_pipe p;
  std::string line(10000, 'x');
  line += "\r\n";
  std::string got;
  {
    output_stream s(p.out(), output_stream::kind::bytes);
    put(s, line);
    for (std::string part; !(part = p.read_once()).empty();) got += part;
  }
  EXPECT_EQ(got, line);
}

TEST(OutputStream, ATerminalShowsControlBytesAsCatDoes) {
  std::string all;
  for (int b = 0; b < 0x20; ++b) all.push_back(static_cast<char>(b));
  all += "\x7f";
  const std::string low = "^@^A^B^C^D^E^F\a^H\t\n^K^L\r^N^O^P^Q^R^S^T^U^V^W^X^Y^Z^[^\\^]^^^_^?";
  const struct {
    const char* what;
    output_stream::kind kind;
    std::string bytes, shown;
  } cases[] = {
      {"visible", output_stream::kind::terminal_visible, all, low},
      {"glyphs", output_stream::kind::terminal_glyphs, all, low},
      {"visible high bytes", output_stream::kind::terminal_visible, "\x80\x8a\x9b\xa0\xb0\xe1\xff",
       "M-^@M-^JM-^[M- M-0M-aM-^?"},
      {"glyphs of high bytes", output_stream::kind::terminal_glyphs, "\x80\x81\xb0\xe1\xff", "Çü░ß\u00A0"},
      {"a hostile text", output_stream::kind::terminal_glyphs, "\x1b]2;TITLE\x07\x1b[5;1HINJECTED\x1b[?25l",
       "^[]2;TITLE\a^[[5;1HINJECTED^[[?25l"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stream_pipe p;
    {
      output_stream s(p.out(), c.kind);
      put(s, c.bytes);
    }
    EXPECT_EQ(p.read_once(), c.shown);
  }
}

TEST(OutputStream, TheLocaleDecidesTheGlyphs) {
  using kind = output_stream::kind;
  const struct {
    const char *lc_all, *lc_ctype, *lang;
    kind k;
  } cases[] = {
      {nullptr, nullptr, nullptr, kind::terminal_visible},
      {nullptr, nullptr, "C.UTF-8", kind::terminal_glyphs},
      {nullptr, nullptr, "en_GB.utf8", kind::terminal_glyphs},
      {nullptr, "C", "C.UTF-8", kind::terminal_visible},
      {"", "de_DE.UTF-8", "C", kind::terminal_glyphs},
      {"POSIX", "C.UTF-8", "C.UTF-8", kind::terminal_visible},
      {nullptr, nullptr, "de_DE.ISO-8859-1", kind::terminal_visible},
  };
  for (const auto& c : cases)
    EXPECT_EQ(output_stream::terminal_kind(c.lc_all, c.lc_ctype, c.lang), c.k)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " " << (c.lang ? c.lang : "-");
}

// The lock wait writes what is held before it sleeps.
TEST(OutputStream, WrittenBeforeALockWait) {
  char pattern[] = "/tmp/vornik-stream-XXXXXX";
  const int held = ::mkstemp(pattern);
  ASSERT_GE(held, 0);
  const int other = ::open(pattern, O_RDWR);
  ::unlink(pattern);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  stream_pipe p;
  {
    output_stream s(p.out(), output_stream::kind::bytes);
    put(s, "before the wait");
    int tries = 1;
    EXPECT_FALSE(pc::host::lock_file(other, true, tries));
    EXPECT_EQ(p.read_once(), "before the wait");
  }
  ::close(other);
  ::close(held);
}

// A signal that ends the run writes what the stream holds, then ends the
// process as the signal does.
TEST(OutputStream, ASignalThatEndsTheRunWritesWhatIsHeld) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(signal_number);
    stream_pipe p;
    const pid_t child = ::fork();
    if (child == 0) {
      // No core file for QUIT.
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      output_stream s(p.out(), output_stream::kind::bytes);
      put(s, "whole line\r\nheld");
      ::raise(signal_number);
      ::_exit(99);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(p.read_once(), "whole line\r\nheld");
  }
}

}  // namespace
