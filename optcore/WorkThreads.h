// The library's own threads for the work of one call: a small pool on the standard library,
// sized by ZorOzoThreadServices::GetThreadCount() (1 by default: no thread is started and all
// work runs on the caller's thread).
#pragma once
#include <functional>

namespace zorozo::core {

// The thread count the host asked for (at least 1).
int workThreads();

// Runs task(0) .. task(count - 1), each once, on up to workThreads() threads, the caller's
// among them, and returns when all have run. Tasks start in increasing order, each on a thread
// that runs it to its end, so a task may wait for tasks of lower index to finish a step (never
// for one of higher index). A call made while another is running (from a task, or from a second
// host thread) runs its tasks on the calling thread, in order.
void runTasks(int count, const std::function<void(int)>& task);

}  // namespace zorozo::core
