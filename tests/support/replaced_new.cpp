#include "tests/support/replaced_new.h"

#include <cstdlib>
#include <new>

// The array forms of the C++ runtime call these, so they need no
// replacement of their own.

void* operator new(std::size_t n)
{
  void* p = test_support::allocation_allowed(n, false) ? std::malloc(n == 0 ? 1 : n) : nullptr;
  if (p == nullptr)
    throw std::bad_alloc();
  return p;
}

void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
  return test_support::allocation_allowed(n, true) ? std::malloc(n == 0 ? 1 : n) : nullptr;
}

namespace
{
void release(void* p) noexcept
{
  if (p != nullptr)
    test_support::freeing(p);
  std::free(p);
}
}  // namespace

void operator delete(void* p) noexcept
{
  release(p);
}

void operator delete(void* p, std::size_t) noexcept
{
  release(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
  release(p);
}
