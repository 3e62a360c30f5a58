// quorvane-host rpc: JSON-RPC 2.0 texts on stdin, one per line, handed to
// the module's login handler; replies on stdout, one per line; log lines on
// stderr.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <unistd.h>

#include "tools/host/commands.h"
#include "tools/host/line_reader.h"
#include "tools/host/login_module.h"
#include "tools/host/rpc_session.h"
#include "tools/host/usage.h"

namespace
{
/// Writes whole lines to stdout, one thread at a time, and remembers a
/// line that could not be written.
class Line_Writer
{
public:
  void write(const std::string& text)
  {
    std::lock_guard<std::mutex> guard(lock_);
    const bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                    std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
    if (!ok && error_ == 0)
      error_ = errno != 0 ? errno : EIO;
  }

  /// The errno of the first line that could not be written, or 0.
  int error()
  {
    std::lock_guard<std::mutex> guard(lock_);
    return error_;
  }

private:
  std::mutex lock_;
  int error_ = 0;
};

const char RPC[] = "rpc";

/// The numbers of the command line.
struct Rpc_Limits
{
  long long threads = 4;
  long long max_line = RPC_DEFAULT_MAX_LINE;
  long long max_queue = RPC_DEFAULT_MAX_QUEUE;
};

/// The numbers of the command line; false after the usage error.
bool read_limits(const tools::Options& opts, Rpc_Limits& limits)
{
  if (!opts.number("--threads", 1, 256, limits.threads))
  {
    usage_error(RPC, "--threads takes 1 to 256: " + opts.get("--threads"));
    return false;
  }
  if (!opts.number("--max-line", 1, 1LL << 30, limits.max_line))
  {
    usage_error(RPC, "--max-line takes 1 to 1073741824 bytes: " + opts.get("--max-line"));
    return false;
  }
  if (!opts.number("--max-queue", 1, 1000000, limits.max_queue))
  {
    usage_error(RPC, "--max-queue takes 1 to 1000000: " + opts.get("--max-queue"));
    return false;
  }
  return true;
}

/// Feeds each line of stdin to @a session until stdin ends; a line longer
/// than @a max_line bytes is skipped, and answered as a text too long.
void feed_lines(RPC_Session& session, Line_Writer& out, long long max_line)
{
  const RPC_Session::Answer answer = [&out](const std::string* reply)
  {
    if (reply != nullptr)
      out.write(*reply);
  };
  Line_Reader input(STDIN_FILENO, static_cast<std::size_t>(max_line));
  std::string line;
  for (Line_Reader::Result r; (r = input.next(line)) != Line_Reader::END;)
  {
    if (r == Line_Reader::LINE)
    {
      // Blank lines separate nothing and ask nothing.
      if (line.find_first_not_of(" \t\r") != std::string::npos)
        session.feed(line, answer);
      continue;
    }
    std::fprintf(stderr, "quorvane-host rpc: line %zu is longer than %lld bytes; skipped\n",
                 input.line_number(), max_line);
    out.write(RPC_Session::long_text_reply(static_cast<std::size_t>(max_line)));
  }
}
}  // namespace

int cmd_rpc(int argc, char** argv)
{
  tools::Options opts(
      {"--module", "--key", "--ca-file", "--timeout", "--method", "--threads", "--max-line", "--max-queue"},
      {});
  int rc = parse_command_line(RPC, opts, argc, argv);
  if (rc >= 0)
    return rc;
  Rpc_Limits limits;
  if (!read_limits(opts, limits))
    return 2;
  std::string error;
  if (!configure_login_services(opts, error))
    return usage_error(RPC, error);

  Login_Module login;
  if (!login.open(opts.get("--module", default_module_path()), static_cast<int>(limits.threads)))
  {
    std::fprintf(stderr, "quorvane-host rpc: %s\n", login.error().c_str());
    return 1;
  }
  // The busy workers plus the queue: `feed` stops taking input, and so
  // `feed_lines` stops reading, while the handler has that many in hand.
  Line_Writer out;
  RPC_Session session(login.handler(), opts.get("--method", "login"),
                      static_cast<std::size_t>(limits.threads + limits.max_queue));
  feed_lines(session, out, limits.max_line);
  session.finish();
  // A reply that never reached the reader is a request lost.
  if (out.error() != 0)
  {
    std::fprintf(stderr, "quorvane-host rpc: cannot write the replies to stdout: %s\n",
                 std::strerror(out.error()));
    return 1;
  }
  return 0;
}
