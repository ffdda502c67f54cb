// Progress of a long command on a terminal: one line on standard error, rewritten ten times a
// second, naming the phase under way with its elapsed time and the command's total time. Only
// when standard error is a terminal; otherwise nothing is written, so that logs and pipes get
// the results alone. The line is cleared when a phase ends, before the results are printed.
#pragma once
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace zorozo::tools {

class Progress {
 public:
  explicit Progress(const char* command) : command_(command), enabled_(isatty(STDERR_FILENO)) {}
  ~Progress() { end(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Ends the phase under way (if any) and starts showing this one.
  void phase(const std::string& text) {
    end();
    if (!enabled_) return;
    std::fflush(stdout);  // the results so far come before the progress line
    {
      std::lock_guard<std::mutex> lock(mutex_);
      text_ = text;
      stop_ = false;
      phaseStart_ = Clock::now();
      draw();  // at once, so that even a phase shorter than a period is shown
    }
    ticker_ = std::thread([this] { tick(); });
  }

  // Ends the phase under way and clears the line.
  void end() {
    if (!ticker_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    ticker_.join();
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kPeriod{100};

  static double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
  }

  // The line of the phase under way; under mutex_.
  void draw() {
    std::fprintf(stderr, "\r\033[K%s: %s ... %.1f s (total %.1f s)", command_, text_.c_str(),
                 since(phaseStart_), since(start_));
    std::fflush(stderr);
  }

  void tick() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, kPeriod, [this] { return stop_; })) draw();
  }

  const char* command_;
  const bool enabled_;
  const Clock::time_point start_ = Clock::now();
  Clock::time_point phaseStart_ = start_;
  std::string text_;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread ticker_;
};

}  // namespace zorozo::tools
