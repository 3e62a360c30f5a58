#ifndef TESTS_SUPPORT_OPEN_CLIENT_H
#define TESTS_SUPPORT_OPEN_CLIENT_H

#include <cstdint>
#include <string>

#include "quorvane/common/auth_info.h"
#include "quorvane/core/quorvane_client.h"

namespace test_support
{
/// The module's REST client with its steps in reach: the signing of a
/// request and the signed GET, which the module keeps to itself.
class Open_Client : public quorvane::Quorvane_Client
{
public:
  explicit Open_Client(const quorvane::Auth_Info& info) : Quorvane_Client(info) {}
  using Quorvane_Client::get;
  using Quorvane_Client::sign;
};

/// The account @a access_key with @a secret (its bytes as they are, a zero
/// byte included) at @a host and @a port, without TLS.
inline quorvane::Auth_Info test_account(const std::string& host, const std::string& access_key,
                                        const std::string& secret,
                                        std::uint16_t port = quorvane::Auth_Info::DEFAULT_PORT)
{
  quorvane::Auth_Info info;
  info.host = host;
  info.port = port;
  info.access_key = access_key;
  info.secret_key.assign(secret.data(), secret.size());
  return info;
}

}  // namespace test_support

#endif /* TESTS_SUPPORT_OPEN_CLIENT_H */
