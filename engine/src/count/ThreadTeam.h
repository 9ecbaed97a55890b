// The counting engine's thread barrier: a team of threads that work on one
// table of states together, pass by pass, taking the units of each pass in
// turn, and that stop together, all at the end of the same pass.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace quorvel::detail::sequence {

// A team of threads that run one table of states together, pass by pass.

class ThreadTeam {
public:
  ThreadTeam(std::size_t TheSize, const std::atomic<bool>& TheStopRequest)
      : Size(TheSize), StopRequest(TheStopRequest) {}

  const std::size_t Size;

  // The next unit of work of the current pass; at least the pass's number
  // of units once they are all taken.
  std::size_t Take() { return Next.fetch_add(1, std::memory_order_relaxed); }

  // Whether the team should stop: a stop request or a failure. Only a hint
  // within a pass; EndPass gives every member the same answer.
  bool Stopping() const {
    return StopRequest.load(std::memory_order_relaxed) ||
           HasFailure.load(std::memory_order_relaxed);
  }

  // Ends the pass for this member once every member has ended it; false
  // when the team is to stop, the same for every member.
  bool EndPass() {
    std::unique_lock Lock(Mutex);
    if (Released)
      return false;
    const std::uint64_t Mine = Generation.load(std::memory_order_relaxed);
    if (++Arrived == Size) {
      // The last to arrive starts the next pass with its first unit and
      // decides for all whether there is one.
      Arrived = 0;
      Next.store(0, std::memory_order_relaxed);
      StopDecided = Stopping();
      Generation.store(Mine + 1, std::memory_order_release);
      Lock.unlock();
      Passed.notify_all();
      return !StopDecided;
    }
    // Passes are short when the table is small, so a member spins a little
    // before it sleeps.
    Lock.unlock();
    for (std::int32_t Spin = 0; Spin < 4000; ++Spin) {
      if (Generation.load(std::memory_order_acquire) != Mine)
        break;
      std::this_thread::yield();
    }
    Lock.lock();
    Passed.wait(Lock, [&] { return Generation.load(std::memory_order_relaxed) != Mine; });
    return !StopDecided;
  }

  // Ends the current pass for the members waiting in it, and every later
  // EndPass at once, all answering false.
  void Release() {
    {
      std::lock_guard Lock(Mutex);
      Released = true;
      StopDecided = true;
      Generation.fetch_add(1, std::memory_order_release);
    }
    Passed.notify_all();
  }

  // Runs Work, handing whatever it throws to the team instead of leaving
  // the pass: every member must reach the end of every pass.
  template <typename Body> void Guard(Body&& Work) {
    try {
      Work();
    } catch (...) {
      Fail(std::current_exception());
    }
  }

  void Fail(std::exception_ptr Error) {
    std::lock_guard Lock(Mutex);
    if (!Failure)
      Failure = Error;
    HasFailure.store(true);
  }

  std::exception_ptr TakeFailure() {
    std::lock_guard Lock(Mutex);
    return std::exchange(Failure, nullptr);
  }

private:
  const std::atomic<bool>& StopRequest;
  std::atomic<std::size_t> Next{0};
  std::atomic<bool> HasFailure{false};
  // Guarded by Mutex: the members arrived at the current pass's end, the
  // decision to stop, and the failure.
  std::mutex Mutex;
  std::condition_variable Passed;
  std::atomic<std::uint64_t> Generation{0};
  std::size_t Arrived = 0;
  bool StopDecided = false;
  bool Released = false;
  std::exception_ptr Failure;
};

} // namespace quorvel::detail::sequence
