// Sets OpenBLAS's thread count to the library's for the lifetime of the object and gives the
// host's back after. The count is only written when it differs: growing OpenBLAS's thread pool is
// the one costly step, and it is done once, the first time a larger count is asked for.
#include "ZOROZOMathKernel/ZorOzoBlasThreads.h"

#include "ZOROZOMathKernel/ZorOzoServices.h"

extern "C" {
int openblas_get_num_threads(void);
void openblas_set_num_threads(int count);
}

ZorOzoBlasThreads::ZorOzoBlasThreads() : host_(openblas_get_num_threads()) {
  const int library = ZorOzoThreadServices::GetThreadCount();
  changed_ = library != host_;
  if (changed_) openblas_set_num_threads(library);
}

ZorOzoBlasThreads::~ZorOzoBlasThreads() {
  if (changed_) openblas_set_num_threads(host_);
}
