// RowGate: the rows of one picture that a thread filling it has finished, for threads that read
// those rows while the rest are still being filled (an encoder writing the top of a picture while
// its decoder fills the bottom).
//
// The filler publishes a growing count of finished rows, from the top, and ends by publishing all
// of them or by closing the gate; readers wait for the rows they need. Safe from any number of
// threads at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tovik::picture_internal {

class RowGate {
 public:
  // Rows [0, count) are finished; a count below the last one published changes nothing.
  void publish(uint32_t count);
  // No more rows will be published: readers waiting for rows that are not finished give up.
  void close();
  // Waits until rows [0, count) are finished: true, or false once the gate is closed short of
  // them.
  bool wait_for(uint32_t count) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  uint32_t ready_ = 0;
  bool closed_ = false;
};

}  // namespace tovik::picture_internal
