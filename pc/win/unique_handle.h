// One Win32 handle, owned: closed when its owner goes.
#pragma once

#include <windows.h>

#include <utility>

namespace pc::win {

class unique_handle {
 public:
  unique_handle() = default;
  explicit unique_handle(HANDLE h) : h_(h == nullptr ? INVALID_HANDLE_VALUE : h) {}
  unique_handle(unique_handle&& other) noexcept : h_(other.release()) {}
  unique_handle& operator=(unique_handle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  unique_handle(const unique_handle&) = delete;
  unique_handle& operator=(const unique_handle&) = delete;
  ~unique_handle() { reset(); }

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }
  // Closes the handle held; false when the system reports a failure.
  bool reset(HANDLE h = INVALID_HANDLE_VALUE) {
    const HANDLE old = std::exchange(h_, h == nullptr ? INVALID_HANDLE_VALUE : h);
    return old == INVALID_HANDLE_VALUE || CloseHandle(old) != 0;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

}  // namespace pc::win
