// quorvane-host login: one login through the loaded module, as the host's
// web service agent would send it.

#include <cstdio>
#include <string>

#include "devhost/harness/json_rpc_messages.h"
#include "host/json_spirit_utils.h"
#include "tools/common/take_env.h"
#include "tools/host/commands.h"
#include "tools/host/login_module.h"
#include "tools/host/secret_input.h"
#include "tools/host/usage.h"

namespace
{
const char LOGIN[] = "login";

/// Captures the one reply of the login.
class Reply_Channel : public JSON_RPC_Channel
{
public:
  int send(JSON_RPC_Object_var obj) override
  {
    reply = devhost::to_json(*obj);
    return 0;
  }
  json_spirit::Value reply;
};

/// The required options, the service's port and the host's services; false
/// after the usage error.
bool read_login_options(const tools::Options& opts, long long& port)
{
  for (const char* required : {"--key", "--host", "--access-key"})
    if (!opts.has(required))
    {
      usage_error(LOGIN, std::string(required) + " is required");
      return false;
    }
  if (!opts.number("--port", 1, 65535, port))
  {
    usage_error(LOGIN, "--port takes 1 to 65535: " + opts.get("--port"));
    return false;
  }
  std::string error;
  if (!configure_login_services(opts, error))
  {
    usage_error(LOGIN, error);
    return false;
  }
  return true;
}

/**
 * Fills @a ciphertext with the secret key encrypted for the appliance, the
 * key read from stdin unless @a secret came from the environment.  Returns
 * -1 when it is done; otherwise the exit status, after the error went to
 * stderr (a secret that cannot be read or is empty: 2; a failed encryption:
 * 1).
 */
int encrypt_secret(const tools::Options& opts, bool secret_from_env, secure_string& secret,
                   std::string& ciphertext)
{
  if (!secret_from_env && !read_secret_from_stdin(secret))
    return usage_error(LOGIN, "cannot read the secret key from stdin (at most " +
                                  std::to_string(SECRET_MAX_INPUT) + " bytes)");
  if (secret.empty())
    return usage_error(LOGIN, "the secret key is empty");
  std::string error;
  if (!encrypt_for_appliance(opts.get("--key"), secret, ciphertext, error))
  {
    std::fprintf(stderr, "quorvane-host login: %s\n", error.c_str());
    return 1;
  }
  return -1;
}

/// The login request, with the secret key as the appliance's page sends it.
JSON_RPC_Object_var login_request(const tools::Options& opts, long long port, const std::string& ciphertext)
{
  JSON_RPC_Request* req = new JSON_RPC_Request;
  JSON_RPC_Object_var obj(req);
  req->method = "login";
  req->id = 1;
  json_spirit::Object params;
  params["host"] = opts.get("--host");
  params["port"] = static_cast<int>(port);
  params["ssl"] = opts.has("--ssl");
  params["access_key"] = opts.get("--access-key");
  params["secret_key"] = ciphertext;
  req->params = json_spirit::Value(std::move(params));
  return obj;
}

/// Hands @a request to the module's handler; its reply, or null when none came.
json_spirit::Value handle_login(Login_Module& login, const JSON_RPC_Object_var& request)
{
  Reply_Channel* channel = new Reply_Channel;
  JSON_RPC_Channel_var strong(channel);
  login.handler().handle(JSON_RPC_Channel_wvar(strong), request);
  // The one login is all this handler does: fini lets it finish.
  login.handler().fini();
  return channel->reply;
}

/// Prints @a reply on stdout; the exit status: 0 for a result, else 1.
int print_reply(const json_spirit::Value& reply)
{
  if (reply.is_null())
  {
    std::fprintf(stderr, "quorvane-host login: the module sent no reply\n");
    return 1;
  }
  std::printf("%s\n", json_spirit::JSON_Dump(reply, true).c_str());
  return reply.get_obj().count("result") != 0 ? 0 : 1;
}
}  // namespace

int cmd_login(int argc, char** argv)
{
  // Taken out of the environment first, whatever follows: a secret left
  // there is readable by the owner's other processes through /proc and
  // goes to every program this one might start.
  secure_string secret;
  const bool secret_from_env = tools::take_env("QUORVANE_SECRET_KEY", secret);

  tools::Options opts({"--module", "--key", "--host", "--port", "--access-key", "--ca-file", "--timeout"},
                      {"--ssl"});
  int rc = parse_command_line(LOGIN, opts, argc, argv);
  if (rc >= 0)
    return rc;
  long long port = 30188;
  if (!read_login_options(opts, port))
    return 2;
  std::string ciphertext;
  rc = encrypt_secret(opts, secret_from_env, secret, ciphertext);
  if (rc >= 0)
    return rc;

  Login_Module login;
  if (!login.open(opts.get("--module", default_module_path()), 1))
  {
    std::fprintf(stderr, "quorvane-host login: %s\n", login.error().c_str());
    return 1;
  }
  return print_reply(handle_login(login, login_request(opts, port, ciphertext)));
}
