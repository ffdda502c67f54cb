// A small pool of threads on the standard library. One job at a time: the caller publishes the
// task and its count and opens the job by moving a shared epoch on; helpers that spin on the
// epoch see it within a fraction of a microsecond, helpers that sleep are woken (only then is
// there a system call). Tasks are handed out by an atomic counter; once all are taken the caller
// closes the job and waits, spinning, only for the helpers that joined it. A helper spins for a
// while after each job before it sleeps, so that the many short jobs of one call (one or a few
// per dual evaluation) cost a few microseconds each. The pool is made anew when the host
// changes the thread count, and joined at exit.
//
// A standard-library pool rather than OpenMP: the library must not change the threading of the
// host it is loaded into. An OpenMP runtime is process-wide (a host with its own OpenMP, or
// another runtime from another compiler, would share or fight over it), its thread count follows
// environment variables the library must not read, and a host calling from its own threads would
// get nested teams. This pool starts threads only when the host asked for more than one, belongs
// to the library alone, and a second job that arrives while one runs simply runs on its caller.
#include "optcore/WorkThreads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoServices.h"

namespace zorozo::core {

namespace {

// How long a helper spins on the epoch after a job before it sleeps.
constexpr std::chrono::microseconds kSpinTime{200};

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

class Pool {
 public:
  Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() { stop(); }

  // False when a job is running already (the caller then runs its tasks itself).
  bool run(int count, const std::function<void(int)>& task, int threads) {
    std::unique_lock<std::mutex> busy(runMutex_, std::try_to_lock);
    if (!busy.owns_lock()) return false;
    resize(threads - 1);
    task_ = &task;
    count_ = count;
    next_.store(0);
    const std::uint64_t epoch = epoch_.load() + 1;
    state_.store(epoch << 1 | 1);  // open
    epoch_.store(epoch);
    if (sleeping_.load() > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      wake_.notify_all();
    }
    work(task, count);
    // Every task is taken: close the job to helpers that come late, then wait for those that
    // joined it. A helper that never saw the job does not hold the caller up.
    state_.store(epoch << 1);
    for (int spin = 0; active_.load() != 0; ++spin) {
      if (spin < 4096) {
        relax();
      } else {
        std::this_thread::yield();
      }
    }
    return true;
  }

 private:
  void work(const std::function<void(int)>& task, int count) {
    for (;;) {
      const int t = next_.fetch_add(1);
      if (t >= count) return;
      task(t);
    }
  }

  // Joins the job of `epoch` if it is still open.
  void join(std::uint64_t epoch) {
    active_.fetch_add(1);
    if (state_.load() == (epoch << 1 | 1)) work(*task_, count_);
    active_.fetch_sub(1);
  }

  void helper(std::uint64_t seen) {
    for (;;) {
      // Spin on the epoch for a while, then sleep until it moves.
      const auto until = std::chrono::steady_clock::now() + kSpinTime;
      for (int spin = 1; epoch_.load() == seen && !quit_.load(); ++spin) {
        relax();
        if (spin % 256 == 0 && std::chrono::steady_clock::now() > until) {
          std::unique_lock<std::mutex> lock(mutex_);
          sleeping_.fetch_add(1);
          wake_.wait(lock, [&] { return quit_.load() || epoch_.load() != seen; });
          sleeping_.fetch_sub(1);
          break;
        }
      }
      if (quit_.load()) return;
      seen = epoch_.load();
      join(seen);
    }
  }

  // A thread that cannot be started (the process's thread limit, no memory for its stack) is
  // done without: the job runs on the helpers that did start, or on the caller alone, with the
  // same bits. The pool is not tried again until the host asks for another count.
  void resize(int helpers) {
    if (wanted_ == helpers) return;
    stop();
    wanted_ = helpers;
    quit_.store(false);
    const std::uint64_t now = epoch_.load();
    try {
      helpers_.reserve(static_cast<std::size_t>(helpers));
      for (int i = 0; i < helpers; ++i) helpers_.emplace_back([this, now] { helper(now); });
    } catch (...) {
      // std::system_error from the thread's creation, std::bad_alloc from its state
    }
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_.store(true);
    }
    wake_.notify_all();
    for (std::thread& t : helpers_) t.join();
    helpers_.clear();
  }

  std::mutex runMutex_;  // one job at a time
  std::mutex mutex_;     // the sleep of helpers
  std::condition_variable wake_;
  std::vector<std::thread> helpers_;
  int wanted_ = 0;  // the helper count asked for, whether or not all of them started
  std::atomic<std::uint64_t> epoch_{0};  // moved on by each job
  std::atomic<std::uint64_t> state_{0};  // epoch << 1 | 1 while that job is open
  std::atomic<int> next_{0};             // the next task of the open job
  std::atomic<int> active_{0};           // helpers inside join()
  std::atomic<int> sleeping_{0};
  std::atomic<bool> quit_{false};
  // Written by the caller before the job opens, read by helpers that joined it:
  const std::function<void(int)>* task_ = nullptr;
  int count_ = 0;
};

Pool& pool() {
  static Pool p;
  return p;
}

}  // namespace

int workThreads() {
  const int n = ZorOzoThreadServices::GetThreadCount();
  return n < 1 ? 1 : n;
}

void runTasks(int count, const std::function<void(int)>& task) {
  const int threads = workThreads();
  if (threads > 1 && count > 1 && pool().run(count, task, threads)) return;
  for (int t = 0; t < count; ++t) task(t);
}

}  // namespace zorozo::core
