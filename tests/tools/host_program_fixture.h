#ifndef TESTS_TOOLS_HOST_PROGRAM_FIXTURE_H
#define TESTS_TOOLS_HOST_PROGRAM_FIXTURE_H

// The fixture of quorvane-host's command tests, shared by
// host_program_test.cpp (rpc and login) and host_usage_test.cpp (the usage
// texts and the manual pages).

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/mock_service.h"
#include "tests/support/suite_shared.h"
#include "tests/support/test_key.h"

namespace host_program_test
{
constexpr char AK[] = "AK-tool";
constexpr char SK[] = "tool test secret key";

/// One appliance key for the suite, and for each test an emulator of the
/// account AK / SK that answers with version 7.1.0.
class Host_Program : public test_support::Suite_Shared<test_support::Test_Key>
{
protected:
  static const test_support::Test_Key& key() { return shared(); }

  void SetUp() override
  {
    svc_.reset(
        new test_support::Mock_Service({"--access-key", AK, "--secret-key", SK, "--version", "7.1.0"}));
    ASSERT_TRUE(svc_->running()) << svc_->error();
  }

  /// The login params for the service on @a port (0: the emulator), the
  /// secret encrypted with the suite's key.
  std::string login_params(const std::string& secret, int port = 0) const
  {
    return R"({"host":"127.0.0.1","port":)" + std::to_string(port != 0 ? port : svc_->port()) +
           R"(,"access_key":")" + AK + R"(","secret_key":")" + key().encrypt(secret) + R"("})";
  }

  /// `quorvane-host rpc` with the suite's key and @a extra, @a input on
  /// its stdin.
  test_support::Program_Result rpc(const std::string& input, std::vector<std::string> extra = {})
  {
    std::vector<std::string> argv = {QUORVANE_HOST_PATH, "rpc", "--key", key().file()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return test_support::run_program(argv, input);
  }

  std::unique_ptr<test_support::Mock_Service> svc_;
};

}  // namespace host_program_test

#endif /* TESTS_TOOLS_HOST_PROGRAM_FIXTURE_H */
