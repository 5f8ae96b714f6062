// The locks that keep overlapping runs apart. Every file handle holds an
// advisory lock on its file from open to close (shared for reading, exclusive
// otherwise), so that two runs that overlap in time act as if one ran after
// the other.
#pragma once

namespace pc::host {

// How many short sleeps an open waits for another run's lock by default.
// Another run holds a file for the time of one open-write-close; the five
// seconds of 500 sleeps (counted rather than timed, so that a set clock does
// not matter) are far beyond that.
inline constexpr int default_lock_tries = 500;

// Takes the advisory lock of an open file, waiting at most `tries` short sleeps
// (10 ms each) for another run to let go. False when it is still held after that.
bool lock_file(int fd, bool exclusive, int tries);

}  // namespace pc::host
