// Base objects of the framework: class-level allocation and reference counting.
#pragma once
#include <cstddef>

#include "WX7CORE/WX7COREExport.h"

class WX7CORE_API KorBaseUnknown {
 public:
  KorBaseUnknown() = default;
  KorBaseUnknown(const KorBaseUnknown&) = delete;
  KorBaseUnknown& operator=(const KorBaseUnknown&) = delete;
  virtual ~KorBaseUnknown();

  static void* operator new(std::size_t size);
  static void operator delete(void* pointer);

  // Reference counting: a new object holds one reference; Release deletes it at zero.
  virtual unsigned long AddRef();
  virtual unsigned long Release();
  unsigned long RefCount() const { return refCount_; }

 private:
  unsigned long refCount_ = 1;
};

// Base class of every error object of the family.
class WX7CORE_API KorError : public KorBaseUnknown {
 public:
  KorError() = default;
  ~KorError() override;
};
