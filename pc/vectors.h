// Interrupt vectors: a table of far addresses, as the PC keeps at 0000:0000.
//
// Here a vector also names the code behind its address, so that the machine can
// enter the run-time's traps the way the processor or DOS would. The table has no
// effect on the operating system the program runs on.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

struct far_ptr {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  friend bool operator==(const far_ptr&, const far_ptr&) = default;
};

// What a critical error (INT 24h) hands its handler: AH, AL and DI as DOS sets them.
struct critical_error_info {
  std::uint8_t ah = 0;       // critical_ah: bit 7 clear for a disk error, bit 0 for a write
  std::uint8_t drive = 0;    // AL: drive number for a disk error
  std::uint8_t code = 0;     // DI low byte: a critical_code
  bool block_device = true;  // for bit 7 set: a file-allocation-table error on a block device
};

// The answer of a critical-error handler in AL.
enum class critical_action : std::uint8_t { ignore = 0, retry = 1, abort = 2, fail = 3 };

// Code that a vector can point at. The defaults model code that does nothing of
// interest to a test: an IRET, or DOS's own "Abort, Retry, Fail?" answered with fail.
class interrupt_code {
 public:
  virtual ~interrupt_code() = default;
  // Processor and coprocessor interrupts (00h divide, 02h NMI, 04h overflow,
  // 23h Ctrl-C); `status` carries the coprocessor status word for 02h.
  virtual void interrupt(std::uint8_t /*number*/, std::uint16_t /*status*/) {}
  virtual critical_action critical_error(const critical_error_info&) { return critical_action::fail; }
};

struct vector {
  far_ptr address;
  interrupt_code* code = nullptr;  // nullptr: code of no interest (an IRET, DOS's default)
  friend bool operator==(const vector&, const vector&) = default;
};

// The 256 vectors, one per interrupt number.
class vector_table {
 public:
  vector get(std::uint8_t number) const { return table_[number]; }
  void set(std::uint8_t number, vector v) { table_[number] = v; }
  const std::array<vector, 256>& all() const { return table_; }

  // Enters the code behind vector `number` as the processor would.
  void interrupt(std::uint8_t number, std::uint16_t status = 0) {
    if (auto* c = table_[number].code) c->interrupt(number, status);
  }
  // Enters the critical-error handler (vector 24h) as DOS does; its answer
  // decides what the failing request does (fail: DOS error 53h; ignore: the
  // request "succeeds").
  critical_action critical_error(const critical_error_info& info) {
    if (auto* c = table_[0x24].code) return c->critical_error(info);
    return critical_action::fail;
  }

 private:
  std::array<vector, 256> table_{};
};

}  // namespace pc
