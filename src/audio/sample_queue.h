#pragma once
// An unbounded first-in-first-out queue of samples for one producer thread (the capture
// callback) and one consumer thread. Pushing never waits and takes no lock.

#include <atomic>
#include <cstddef>
#include <span>
#include <vector>

namespace tavrin {

class SampleQueue {
 public:
  SampleQueue();
  ~SampleQueue();
  SampleQueue(const SampleQueue&) = delete;
  SampleQueue& operator=(const SampleQueue&) = delete;

  // Producer side.
  void push(float sample);
  // Consumer side: appends every sample published so far to `out`, in order, without waiting.
  void drain_into(std::vector<float>& out);

 private:
  static constexpr size_t kBlockSamples = 16384;
  struct Block {
    float data[kBlockSamples];
    std::atomic<size_t> filled{0};
    std::atomic<Block*> next{nullptr};
  };
  Block* head_;       // consumer's block
  size_t read_ = 0;   // consumer's position in head_
  Block* tail_;       // producer's block
};

}  // namespace tavrin
