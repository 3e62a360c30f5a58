// The development host's key file: the PEM text itself, read from a regular
// file of at most devhost::MAX_KEY_FILE bytes, with one error line for
// whatever is refused.
#include "devhost/shared/host_choices.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ace/Log_Msg.h>

#include "devhost/harness/key_store.h"

namespace
{
/// What a file that is not a regular file is, for the refusal message.
const char* file_kind(mode_t mode)
{
  if (S_ISDIR(mode))
    return "a directory";
  if (S_ISFIFO(mode))
    return "a FIFO";
  if (S_ISCHR(mode))
    return "a character device";
  if (S_ISBLK(mode))
    return "a block device";
  if (S_ISSOCK(mode))
    return "a socket";
  return "of an unknown kind";
}

/// Closes @a fd keeping errno, for the error line that follows.
void close_keeping_errno(int fd)
{
  int saved = errno;
  ::close(fd);
  errno = saved;
}

// Opens the key file @a path and sets @a size; -1, with the error line,
// when it cannot be opened or is not a regular file of an acceptable size.
int open_key_file(const char* path, std::size_t& size)
{
  // Opened without blocking: this runs under the store's lock, and opening
  // a FIFO for reading waits for a writer (a device may wait for anything),
  // which would stall every caller of the store.  Only a regular file is
  // read; O_NONBLOCK does not change how one reads.  O_NOCTTY keeps a
  // terminal at that path from becoming the process's controlling one.
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
  {
    ACE_ERROR((LM_ERROR, ACE_TEXT("Host_Manager: cannot open the private key file '%C': %m\n"), path));
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0)
  {
    close_keeping_errno(fd);
    ACE_ERROR((LM_ERROR, ACE_TEXT("Host_Manager: cannot examine the private key file '%C': %m\n"), path));
    return -1;
  }
  if (!S_ISREG(st.st_mode))
  {
    ::close(fd);
    ACE_ERROR(
        (LM_ERROR,
         ACE_TEXT("Host_Manager: the private key file '%C' is not a regular file (it is %C); refused\n"),
         path, file_kind(st.st_mode)));
    return -1;
  }
  if (st.st_size <= 0 || static_cast<unsigned long long>(st.st_size) > devhost::MAX_KEY_FILE)
  {
    ::close(fd);
    ACE_ERROR((LM_ERROR,
               ACE_TEXT("Host_Manager: the private key file '%C' is empty or larger than %d bytes\n"), path,
               static_cast<int>(devhost::MAX_KEY_FILE)));
    return -1;
  }
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    ACE_DEBUG(
        (LM_WARNING,
         ACE_TEXT(
             "Host_Manager: the private key file '%C' is accessible to others (mode %o); use mode 0600\n"),
         path, static_cast<unsigned>(st.st_mode & 07777)));
  size = static_cast<std::size_t>(st.st_size);
  return fd;
}
}  // namespace

bool devhost::read_key_file(const char* path, secure_ustring& out)
{
  // Plain POSIX reads straight into the secure string: a stdio or iostream
  // buffer would keep a copy of the key in memory that nobody wipes.
  std::size_t size = 0;
  int fd = open_key_file(path, size);
  if (fd < 0)
    return false;
  secure_ustring key;
  key.resize(size);
  std::size_t got = 0;
  while (got < key.size())
  {
    ssize_t n = ::read(fd, &key[got], key.size() - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
    {
      if (n == 0)
        errno = EIO;
      close_keeping_errno(fd);
      ACE_ERROR((LM_ERROR, ACE_TEXT("Host_Manager: cannot read the private key file '%C': %m\n"), path));
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.swap(key);  // the old block goes with `key`, wiped
  return true;
}
