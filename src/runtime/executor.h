#pragma once
// Where work runs: an executor queues work and runs it later on its own threads (or, for the
// manual executor of the tests, on the thread that drives it).

#include <functional>

namespace tavrin {

class Executor {
 public:
  virtual ~Executor() = default;
  // Queues `work`. False when the executor no longer accepts work (it is shutting down):
  // nothing was queued and `work` will never run.
  virtual bool post(std::function<void()> work) = 0;
};

}  // namespace tavrin
