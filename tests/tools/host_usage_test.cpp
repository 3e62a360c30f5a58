// The usage texts of quorvane-host and of its commands, and the manual
// pages of both programs checked against them.

#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/mock_service.h"
#include "tests/support/spawn.h"
#include "tests/tools/host_program_fixture.h"

namespace
{
using host_program_test::Host_Program;
using test_support::Mock_Service;
using test_support::Program_Result;
using test_support::run_program;

TEST_F(Host_Program, BadArgumentsPrintUsage)
{
  Program_Result r = run_program({QUORVANE_HOST_PATH, "login", "--host", "127.0.0.1"}, "x\n");
  EXPECT_EQ(2, r.exit_code);
  EXPECT_NE(std::string::npos, r.err.find("usage: quorvane-host login")) << r.err;
  r = run_program({QUORVANE_HOST_PATH, "probe", "--module", "/nonexistent/libquorvane.so"});
  EXPECT_EQ(1, r.exit_code);
  EXPECT_NE(std::string::npos, r.err.find("cannot load module")) << r.err;
  const std::vector<std::vector<std::string>> bad = {
      {"--threads=4"}, {"--threads", "0"}, {"--max-line", "0"}, {"--max-queue", "many"}, {"--max-line"}};
  for (const std::vector<std::string>& args : bad)
  {
    std::vector<std::string> argv = {QUORVANE_HOST_PATH, "rpc"};
    argv.insert(argv.end(), args.begin(), args.end());
    r = run_program(argv);
    EXPECT_EQ(2, r.exit_code) << args[0];
    EXPECT_NE(std::string::npos, r.err.find("usage: quorvane-host rpc")) << r.err;
  }
}

// The usage of the program and of each command: on stdout with status 0
// when asked for, on stderr with status 2 after a wrong command line.
TEST_F(Host_Program, HelpGoesToStdoutAndErrorsToStderr)
{
  for (const char* command : {"", "probe", "keygen", "encrypt", "login", "rpc", "serve"})
  {
    SCOPED_TRACE(command);
    std::vector<std::string> argv = {QUORVANE_HOST_PATH};
    if (*command != '\0')
      argv.push_back(command);
    for (const char* help : {"--help", "-h"})
    {
      argv.push_back(help);
      Program_Result r = run_program(argv);
      argv.pop_back();
      EXPECT_EQ(0, r.exit_code) << r.err;
      EXPECT_EQ(0u, r.out.find(std::string("usage: quorvane-host ") + (*command ? command : "COMMAND")))
          << r.out;
      EXPECT_EQ("", r.err);
    }
    argv.push_back("--no-such-option");
    Program_Result r = run_program(argv);
    EXPECT_EQ(2, r.exit_code);
    EXPECT_EQ("", r.out);
    EXPECT_NE(std::string::npos, r.err.find("usage: quorvane-host")) << r.err;
  }
  Program_Result none = run_program({QUORVANE_HOST_PATH});
  EXPECT_EQ(2, none.exit_code);
  EXPECT_NE(std::string::npos, none.err.find("usage: quorvane-host COMMAND")) << none.err;
}

/// The words of @a text that match @a pattern.
std::set<std::string> names_in(const std::string& text, const char* pattern)
{
  std::set<std::string> out;
  const std::regex name(pattern);
  for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it)
    out.insert(it->str());
  return out;
}

const char OPTION[] = "--[a-z][a-z-]*[a-z]";
const char VARIABLE[] = "QUORVANE_[A-Z_]*[A-Z]";

/// A roff source as words: the escapes for a minus and for fonts undone.
std::string roff_words(const std::string& roff)
{
  return std::regex_replace(std::regex_replace(roff, std::regex(R"(\\-)"), "-"), std::regex(R"(\\f[BIRP])"),
                            "");
}

// The manual pages (man/*.1) name exactly the options the programs' usage
// texts name, and every variable they name; groff renders them without a
// warning.
TEST_F(Host_Program, ManPagesMatchTheUsageTexts)
{
  std::string host_help;
  for (const char* command : {"probe", "keygen", "encrypt", "login", "rpc", "serve"})
    host_help += run_program({QUORVANE_HOST_PATH, command, "--help"}).out;
  const std::string mock_help = run_program({Mock_Service::program(), "--help"}).out;
  struct Page
  {
    std::string file;
    std::string help;
  } pages[] = {{"quorvane-host.1", host_help}, {"quorvane-mock-service.1", mock_help}};
  for (const Page& page : pages)
  {
    SCOPED_TRACE(page.file);
    const std::string path = std::string(QUORVANE_SOURCE_DIR) + "/man/" + page.file;
    const std::string roff = test_support::process::read_file(path);
    ASSERT_FALSE(roff.empty()) << path;
    const std::string words = roff_words(roff);
    std::set<std::string> options = names_in(page.help, OPTION);
    ASSERT_GT(options.size(), 5u) << page.help;
    options.insert("--help");
    EXPECT_EQ(options, names_in(words, OPTION)) << "the same options, none stale";
    // The page names more variables than the usage texts do.
    for (const std::string& variable : names_in(page.help, VARIABLE))
      EXPECT_NE(std::string::npos, words.find(variable)) << variable;
    if (page.file == "quorvane-host.1")
    {
      for (const char* command : {"probe", "keygen", "encrypt", "login", "rpc", "serve"})
        EXPECT_NE(std::string::npos, roff.find(std::string(".SS ") + command)) << command;
    }

    // groff -ww reports every warning; -z writes nothing but them.
    Program_Result groff = run_program({"groff", "-man", "-Tutf8", "-ww", "-z", path});
    if (groff.exit_code == -1 && groff.err.find("cannot run") != std::string::npos)
    {
      std::printf("groff (Debian's groff-base) is not installed: %s was not rendered\n", page.file.c_str());
      continue;
    }
    EXPECT_EQ(0, groff.exit_code) << groff.err;
    EXPECT_EQ("", groff.err);
  }
}

}  // namespace
