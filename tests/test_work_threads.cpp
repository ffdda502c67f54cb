// The library's pool of threads (optcore/WorkThreads.*): runTasks(count, task) runs every task
// from 0 to count - 1 exactly once, and none past the last, on every thread count.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "ZOROZOMathKernel/ZorOzoServices.h"
#include "optcore/WorkThreads.h"

namespace {

TEST(WorkThreads, EveryTaskRunsOnceAndNoneBeyondTheCount) {
  const int threadCounts[] = {1, 2, 3, 7};
  const int taskCounts[] = {0, 1, 2, 5, 64, 1000};
  for (const int threads : threadCounts) {
    ZorOzoThreadServices::SetThreadCount(threads);
    for (const int count : taskCounts) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", tasks " + std::to_string(count));
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
      std::atomic<int> outside{0};
      zorozo::core::runTasks(count, [&](int t) {
        if (t < 0 || t >= count) {
          outside.fetch_add(1);
          return;
        }
        runs[static_cast<std::size_t>(t)].fetch_add(1);
      });
      EXPECT_EQ(outside.load(), 0);
      for (int t = 0; t < count; ++t) {
        EXPECT_EQ(runs[static_cast<std::size_t>(t)].load(), 1) << "task " << t;
      }
    }
  }
  ZorOzoThreadServices::SetThreadCount(1);
}

}  // namespace
