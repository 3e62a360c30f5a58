#ifndef TESTS_SUPPORT_SUITE_SHARED_H
#define TESTS_SUPPORT_SUITE_SHARED_H

#include <memory>

#include <gtest/gtest.h>

namespace test_support
{
/**
 * A fixture whose tests share one @a Shared, made before the suite's first
 * test and destroyed after its last: for what is too slow to make for every
 * test (a key pair, the loaded module).  `shared()` is valid in the suite's
 * tests only.  Suites of one program run one after another, so two suites
 * of the same @a Shared never see each other's object.
 */
template <class Shared>
class Suite_Shared : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { shared_.reset(new Shared); }
  static void TearDownTestSuite() { shared_.reset(); }

  static Shared& shared() { return *shared_; }

private:
  static inline std::unique_ptr<Shared> shared_;
};

}  // namespace test_support

#endif /* TESTS_SUPPORT_SUITE_SHARED_H */
