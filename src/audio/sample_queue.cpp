// The capture thread's sample queue: pushed by one producer, drained by the recorder.
#include "audio/sample_queue.h"

namespace tavrin {

SampleQueue::SampleQueue() : head_(new Block), tail_(head_) {}

SampleQueue::~SampleQueue() {
  Block* b = head_;
  while (b) {
    Block* next = b->next.load(std::memory_order_acquire);
    delete b;
    b = next;
  }
}

void SampleQueue::push(float sample) {
  size_t filled = tail_->filled.load(std::memory_order_relaxed);
  if (filled == kBlockSamples) {
    Block* fresh = new Block;
    tail_->next.store(fresh, std::memory_order_release);
    tail_ = fresh;
    filled = 0;
  }
  tail_->data[filled] = sample;
  tail_->filled.store(filled + 1, std::memory_order_release);
}

void SampleQueue::drain_into(std::vector<float>& out) {
  while (true) {
    const size_t filled = head_->filled.load(std::memory_order_acquire);
    out.insert(out.end(), head_->data + read_, head_->data + filled);
    read_ = filled;
    if (filled < kBlockSamples) return;
    Block* next = head_->next.load(std::memory_order_acquire);
    if (!next) return;
    delete head_;
    head_ = next;
    read_ = 0;
  }
}

}  // namespace tavrin
