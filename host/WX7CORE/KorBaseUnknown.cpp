// Base objects of the framework: class-level storage and reference counting.
#include "WX7CORE/KorBaseUnknown.h"

#include <new>

KorBaseUnknown::~KorBaseUnknown() = default;

void* KorBaseUnknown::operator new(std::size_t size) {
  return ::operator new(size);
}

void KorBaseUnknown::operator delete(void* pointer) {
  ::operator delete(pointer);
}

unsigned long KorBaseUnknown::AddRef() {
  return ++refCount_;
}

// Drops one reference; the object deletes itself when none is left. A Release on an object that
// already holds none does nothing rather than delete it twice.
unsigned long KorBaseUnknown::Release() {
  if (refCount_ == 0) return 0;
  const unsigned long left = --refCount_;
  if (left == 0) delete this;
  return left;
}

KorError::~KorError() = default;
