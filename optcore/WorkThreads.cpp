// A small pool of threads on the standard library. One job at a time: the caller publishes the
// task and its count, wakes the helpers and takes tasks itself; tasks are handed out by an atomic
// counter; once all are taken the caller closes the job and waits only for the helpers that
// joined it. Helpers spin briefly before they sleep, so that the short jobs of one call (a few
// per dual evaluation) do not pay a wake-up each. The pool is made anew when the host changes the
// thread count, and joined at exit.
//
// A standard-library pool rather than OpenMP: the library must not change the threading of the
// host it is loaded into. An OpenMP runtime is process-wide (a host with its own OpenMP, or
// another runtime from another compiler, would share or fight over it), its thread count follows
// environment variables the library must not read, and a host calling from its own threads would
// get nested teams. This pool starts threads only when the host asked for more than one, belongs
// to the library alone, and a second job that arrives while one runs simply runs on its caller.
#include "optcore/WorkThreads.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoServices.h"

namespace zorozo::core {

namespace {

constexpr int kSpins = 200;  // polls of a helper (or of the caller) before it sleeps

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
    {
      std::lock_guard<std::mutex> lock(mutex_);
      task_ = &task;
      count_ = count;
      next_.store(0, std::memory_order_relaxed);
      open_ = true;
      generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    work(task, count);
    // Every task is taken: close the job to helpers that wake late, then wait for those that
    // joined it. A helper that never woke does not hold the caller up.
    std::unique_lock<std::mutex> lock(mutex_);
    open_ = false;
    done_.wait(lock, [&] { return active_ == 0; });
    task_ = nullptr;
    return true;
  }

 private:
  void work(const std::function<void(int)>& task, int count) {
    for (;;) {
      const int t = next_.fetch_add(1, std::memory_order_relaxed);
      if (t >= count) return;
      task(t);
    }
  }

  void helper(std::uint64_t seen) {
    for (;;) {
      for (int s = 0; s < kSpins && generation_.load(std::memory_order_acquire) == seen &&
                      !quit_.load(std::memory_order_acquire);
           ++s) {
        relax();
      }
      const std::function<void(int)>* task = nullptr;
      int count = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] {
          return quit_.load(std::memory_order_acquire) ||
                 generation_.load(std::memory_order_acquire) != seen;
        });
        if (quit_.load(std::memory_order_acquire)) return;
        seen = generation_.load(std::memory_order_acquire);
        if (!open_) continue;  // woke after the job closed
        ++active_;
        task = task_;
        count = count_;
      }
      work(*task, count);
      std::lock_guard<std::mutex> lock(mutex_);
      if (--active_ == 0) done_.notify_one();
    }
  }

  // A thread that cannot be started (the process's thread limit, no memory for its stack) is
  // done without: the job runs on the helpers that did start, or on the caller alone, with the
  // same bits. The pool is not tried again until the host asks for another count.
  void resize(int helpers) {
    if (wanted_ == helpers) return;
    stop();
    wanted_ = helpers;
    quit_.store(false, std::memory_order_release);
    const std::uint64_t now = generation_.load(std::memory_order_acquire);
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
      quit_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
    for (std::thread& t : helpers_) t.join();
    helpers_.clear();
  }

  std::mutex runMutex_;  // one job at a time
  std::mutex mutex_;     // the job's publication, joining and completion
  std::condition_variable wake_, done_;
  std::vector<std::thread> helpers_;
  int wanted_ = 0;  // the helper count asked for, whether or not all of them started
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<int> next_{0};
  std::atomic<bool> quit_{false};
  // Under mutex_:
  const std::function<void(int)>* task_ = nullptr;
  int count_ = 0;
  bool open_ = false;
  int active_ = 0;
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
