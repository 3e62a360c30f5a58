#ifndef TESTS_SUPPORT_REPLACED_NEW_H
#define TESTS_SUPPORT_REPLACED_NEW_H

#include <cstddef>

/**
 * The test program's own operator new and delete (replaced_new.cpp, the
 * object library test_replaced_new), for the programs that watch or fail
 * the heap: every allocation and every free of the process, the loaded
 * module's included, goes through the two functions below, which the
 * program defines.  They run on any thread from the first allocation on,
 * before main too, so they keep to atomics and thread-locals and allocate
 * nothing.
 */
namespace test_support
{
/// Asked before each allocation of @a n bytes by the plain (@a nothrow
/// false) or the std::nothrow form; false makes it fail: a null pointer
/// from the nothrow form, std::bad_alloc from the plain one.
bool allocation_allowed(std::size_t n, bool nothrow) noexcept;

/// Told of each block (never null) just before it goes back to malloc.
void freeing(void* block) noexcept;

}  // namespace test_support

#endif /* TESTS_SUPPORT_REPLACED_NEW_H */
