// Host_Manager's key store: loading from the named file or the
// environment, refusals, and concurrent first use.

#include "host/host_manager.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ace/Log_Msg.h>
#include <gtest/gtest.h>

#include "devhost/harness/key_store.h"
#include "tests/support/log_capture.h"
#include "tests/support/mock_service.h"

namespace
{
std::string as_text(const secure_ustring& key)
{
  return std::string(reinterpret_cast<const char*>(key.data()), key.size());
}

std::string write(const test_support::Temp_Dir& dir, const std::string& name, const std::string& content,
                  mode_t mode = 0600)
{
  std::string path = dir.file(name);
  std::ofstream(path, std::ios::binary) << content;
  ::chmod(path.c_str(), mode);
  return path;
}

// Not a real key: the store hands out bytes and does not parse them.  Longer
// than the small-string buffer, with a zero byte inside.
const std::string KEY_A =
    std::string("-----BEGIN PRIVATE KEY-----\nAAAA\0BBBB\n", 38) + "-----END PRIVATE KEY-----\n";
const std::string KEY_B = "-----BEGIN PRIVATE KEY-----\nCCCC\n-----END PRIVATE KEY-----\n";

/// Each test starts from "nothing configured" and leaves it so.
class Host_Manager_Test : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ::unsetenv("QUORVANE_HOST_KEY");
    devhost::load_key_file(nullptr);
    ASSERT_FALSE(dir_.path().empty());
  }
  void TearDown() override
  {
    ::unsetenv("QUORVANE_HOST_KEY");
    devhost::load_key_file(nullptr);
  }
  test_support::Temp_Dir dir_;
};

TEST_F(Host_Manager_Test, NothingConfiguredGivesAnEmptyKey)
{
  test_support::Log_Capture log;
  EXPECT_TRUE(Host_Manager::instance()->rsa_prvkey().empty());
  EXPECT_EQ(log.text(), "") << "no key is not an error";
  EXPECT_EQ(Host_Manager::instance(), Host_Manager::instance());
}

TEST_F(Host_Manager_Test, KeyFileGivesItsExactBytes)
{
  ASSERT_TRUE(devhost::load_key_file(write(dir_, "a.key", KEY_A).c_str()));
  EXPECT_EQ(as_text(Host_Manager::instance()->rsa_prvkey()), KEY_A);
  ASSERT_TRUE(devhost::load_key_file(write(dir_, "b.key", KEY_B).c_str()));
  EXPECT_EQ(as_text(Host_Manager::instance()->rsa_prvkey()), KEY_B) << "a second file replaces the key";
}

TEST_F(Host_Manager_Test, EnvironmentNamesTheFileOnFirstUse)
{
  std::string path = write(dir_, "env.key", KEY_A);
  ::setenv("QUORVANE_HOST_KEY", path.c_str(), 1);
  EXPECT_EQ(as_text(Host_Manager::instance()->rsa_prvkey()), KEY_A);
  // A named file wins over the environment.
  ASSERT_TRUE(devhost::load_key_file(write(dir_, "b.key", KEY_B).c_str()));
  EXPECT_EQ(as_text(Host_Manager::instance()->rsa_prvkey()), KEY_B);
}

// devhost::load_key_file on another thread, so that a load that blocks
// (opening a FIFO for reading waits for a writer) fails the test after 60 s
// instead of hanging it; the FIFO is then opened for writing, which lets
// the load go on.
bool key_file_within_deadline(const std::string& path, bool& loaded)
{
  std::future<bool> load =
      std::async(std::launch::async, [&path] { return devhost::load_key_file(path.c_str()); });
  if (load.wait_for(std::chrono::seconds(60)) == std::future_status::ready)
  {
    loaded = load.get();
    return true;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0)
    ::close(fd);
  loaded = load.get();
  return false;
}

TEST_F(Host_Manager_Test, UnreadableFilesAreRefusedAndLogged)
{
  ASSERT_EQ(::mkfifo(dir_.file("fifo.key").c_str(), 0600), 0);
  struct Case
  {
    std::string path;
    const char* why;
  } cases[] = {
      {dir_.file("missing.key"), "cannot open"},
      {write(dir_, "empty.key", ""), "is empty or larger"},
      {dir_.path(), "is not a regular file (it is a directory)"},
      // Nothing writes to the FIFO: it must be refused, not waited on.
      {dir_.file("fifo.key"), "is not a regular file (it is a FIFO)"},
      {"/dev/null", "is not a regular file (it is a character device)"},
  };
  for (const Case& c : cases)
  {
    test_support::Log_Capture log;
    ASSERT_TRUE(devhost::load_key_file(write(dir_, "good.key", KEY_A).c_str()));
    bool loaded = true;
    EXPECT_TRUE(key_file_within_deadline(c.path, loaded)) << c.path << ": the load blocked";
    EXPECT_FALSE(loaded) << c.path;
    EXPECT_TRUE(Host_Manager::instance()->rsa_prvkey().empty()) << "a failed load leaves no old key behind";
    ASSERT_EQ(log.records().size(), 1u) << log.text();
    EXPECT_EQ(log.records()[0].priority, static_cast<unsigned long>(LM_ERROR));
    EXPECT_NE(log.text().find(c.why), std::string::npos) << log.text();
    EXPECT_NE(log.text().find(c.path), std::string::npos) << "the message names the file";
  }
}

TEST_F(Host_Manager_Test, SizeLimitIsInclusive)
{
  std::string at_limit(devhost::MAX_KEY_FILE, 'k');
  EXPECT_TRUE(devhost::load_key_file(write(dir_, "max.key", at_limit).c_str()));
  EXPECT_EQ(Host_Manager::instance()->rsa_prvkey().size(), devhost::MAX_KEY_FILE);
  test_support::Log_Capture log;
  EXPECT_FALSE(devhost::load_key_file(write(dir_, "over.key", at_limit + "k").c_str()));
  EXPECT_TRUE(Host_Manager::instance()->rsa_prvkey().empty());
}

TEST_F(Host_Manager_Test, KeyReadableByOthersLoadsWithAWarning)
{
  test_support::Log_Capture log;
  EXPECT_TRUE(devhost::load_key_file(write(dir_, "private.key", KEY_A, 0600).c_str()));
  EXPECT_EQ(log.text(), "");
  EXPECT_TRUE(devhost::load_key_file(write(dir_, "shared.key", KEY_A, 0644).c_str()));
  EXPECT_EQ(as_text(Host_Manager::instance()->rsa_prvkey()), KEY_A);
  ASSERT_EQ(log.records().size(), 1u) << log.text();
  EXPECT_EQ(log.records()[0].priority, static_cast<unsigned long>(LM_WARNING));
  EXPECT_NE(log.text().find("mode 644"), std::string::npos) << log.text();
}

TEST_F(Host_Manager_Test, ConcurrentFirstUseLoadsOnce)
{
  // A broken file: each load would log once, so one line means one load.
  ::setenv("QUORVANE_HOST_KEY", dir_.file("missing.key").c_str(), 1);
  test_support::Log_Capture log;
  std::vector<std::thread> threads;
  std::vector<std::size_t> sizes(8, 1);
  for (std::size_t t = 0; t < sizes.size(); ++t)
    threads.emplace_back([&sizes, t] { sizes[t] = Host_Manager::instance()->rsa_prvkey().size(); });
  for (std::thread& t : threads)
    t.join();
  for (std::size_t s : sizes)
    EXPECT_EQ(s, 0u);
  EXPECT_EQ(log.records().size(), 1u) << log.text();
}

TEST_F(Host_Manager_Test, ConcurrentReadersSeeTheWholeKey)
{
  ::setenv("QUORVANE_HOST_KEY", write(dir_, "env.key", KEY_A).c_str(), 1);
  std::vector<std::thread> threads;
  std::vector<std::string> seen(8);
  for (std::size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&seen, t] { seen[t] = as_text(Host_Manager::instance()->rsa_prvkey()); });
  for (std::thread& t : threads)
    t.join();
  for (const std::string& s : seen)
    EXPECT_EQ(s, KEY_A);
}

}  // namespace
