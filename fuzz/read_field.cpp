// Read field over any file content, through the simulated disk.
//
// The input's first byte picks how many bytes each DOS read may bring (0: all
// that was asked, so the 512-byte buffer fills; otherwise short reads of that
// many bytes, which must change nothing); the rest is the file. Every field the
// file service reads is checked against a plain reference of the field rules
// that works on the whole byte string at once, and so is the error that ends
// the reading.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "pc/sim/computer.h"
#include "rt/error.h"
#include "rt/files.h"
#include "rt/text.h"

namespace {

[[noreturn]] void violated(const char* what) {
  std::fprintf(stderr, "invariant violated: %s\n", what);
  std::abort();
}
void check(bool holds, const char* what) {
  if (!holds) violated(what);
}

// The reference: the data is the file up to its first 1Ah.
struct reference {
  std::string data;
  std::size_t at = 0;

  int take() { return at < data.size() ? static_cast<unsigned char>(data[at++]) : -1; }
  void give_back() { --at; }

  // A field and its trimming, or the error that reading it raises.
  struct outcome {
    std::string field;
    std::uint16_t error = 0;
  };

  outcome field(std::size_t room) {
    int b = take();
    while (b == ' ') b = take();
    if (b == -1) return {"", rt::error::input_past_end};
    std::string got;
    std::uint16_t error = 0;
    const auto collect = [&](int c) {
      if (error || c == 0) return;
      if (got.size() == rt::max_text_length) {
        error = rt::error::illegal_function_call;
        return;
      }
      got.push_back(static_cast<char>(c));
      if (got.size() % 255 == 0 && rt::text_space::cost(got.size()) > room) error = rt::error::out_of_string_space;
    };
    if (b == '"') {
      collect(b);
      for (b = take(); b != -1 && b != '"' && !error; b = take()) collect(b);
      if (error) return {"", error};
      do b = take();
      while (b == ' ');
      if (b == '\r') {
        b = take();
        if (b != '\n' && b != -1) give_back();
      } else if (b != ',' && b != -1) {
        give_back();
      }
    } else {
      while (!error && b != -1 && b != ',') {
        if (b == '\r') {
          b = take();
          if (b != '\n' && b != -1) give_back();
          break;
        }
        if (b == '\n') {
          do b = take();
          while (b == '\n');
          if (b == '\r') b = take();
          continue;
        }
        collect(b);
        b = take();
      }
      if (error) return {"", error};
    }
    if (rt::text_space::cost(got.size()) > room) return {"", rt::error::out_of_string_space};
    return {trim(got), 0};
  }

  static std::string trim(const std::string& got) {
    std::size_t from = 0;
    while (from < got.size() && (got[from] == ' ' || got[from] == '\t' || got[from] == '\n')) ++from;
    if (from < got.size() && got[from] == '"') {
      const std::size_t stop = got.find('"', from + 1);
      return got.substr(from + 1, stop == std::string::npos ? std::string::npos : stop - from - 1);
    }
    std::size_t to = got.size();
    while (to > from && got[to - 1] == ' ') --to;
    return got.substr(from, to - from);
  }
};

// The critical-error vector must hold something; no condition of this disk
// raises one, so reaching it is a finding.
struct no_critical_error : pc::interrupt_code {
  pc::critical_action critical_error(const pc::critical_error_info&) override { violated("a critical error"); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size == 0) return 0;
  const std::uint16_t chunk = input[0];
  const std::string file(reinterpret_cast<const char*>(input + 1), size - 1);

  pc::sim::computer sim;
  no_critical_error trap;
  sim.dos.vectors.set(0x24, pc::vector{pc::far_ptr{0x2000, 0x0100}, &trap});
  sim.dos.disk.set_current_directory("C:\\WORK");
  sim.dos.disk.put_file("C:\\WORK\\VORNIKIN.DAT", file);
  if (chunk != 0)
    for (std::size_t n = 1; n <= file.size() / chunk + 2; ++n)
      sim.dos.disk.add_fault({.function = pc::dos_function::read, .nth = 1 + static_cast<int>(n - 1), .count = chunk});

  rt::text_space space;
  rt::files files(sim.dos, space);
  files.open("vornikin.dat", 1, -1, rt::file_mode::input);
  // The room a field may take: the text space less the file's buffer.
  const std::size_t room = space.room();

  reference ref{file.substr(0, file.find('\x1A'))};
  // Every field consumes at least one byte, so this many reads reach the end.
  for (std::size_t reads = 0; reads <= file.size() + 1; ++reads) {
    const reference::outcome expected = ref.field(room);
    std::optional<std::string> got;
    std::uint16_t error = 0;
    try {
      files.select_input(1);
      got = files.read_field();
      files.end_input_statement();
    } catch (const rt::run_error& e) {
      error = e.code;
    }
    check(error == expected.error, "the error a read raises");
    if (error) {
      check(files.is_open(1), "the file stays open after a failed read");
      // Once the data has ended, it stays ended.
      if (error == rt::error::input_past_end) {
        bool again = false;
        try {
          files.select_input(1);
          files.read_field();
        } catch (const rt::run_error& e) {
          again = e.code == rt::error::input_past_end;
        }
        check(again, "a read after the end fails again with 62");
      }
      break;
    }
    check(*got == expected.field, "the field's bytes");
    check(got->find('\x1A') == std::string::npos, "no field holds a 1Ah");
    check(got->size() <= file.size(), "a field is no longer than the file");
    check(reads <= file.size(), "the reading ends");
  }

  files.close({1});
  check(!files.is_open(1), "close releases the file number");
  check(sim.dos.disk.files_open() == 0, "no handle is left open at DOS");
  check(space.room() == space.size(), "the buffer goes back to the text space");
  check(sim.dos.disk.file("C:\\WORK\\VORNIKIN.DAT") == file, "reading changes nothing on the disk");
  check(sim.dos.requests_of(pc::dos_function::write).empty(), "reading writes nothing");
  return 0;
}
