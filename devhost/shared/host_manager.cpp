// The key store of both hosts: Host_Manager (host/host_manager.h) and its
// control by the tools and tests (devhost/harness/key_store.h).  How a key
// file is read, and the form the key is kept in, is each host's
// (devhost/shared/host_choices.h).
#include "host/host_manager.h"

#include <cstdlib>
#include <mutex>

#include "devhost/harness/key_store.h"
#include "devhost/shared/host_choices.h"

namespace
{
/// The appliance's key and whether it has been looked for.
struct Key_Store
{
  std::mutex lock;
  bool loaded = false;
  secure_ustring key;
};

Key_Store& key_store()
{
  // A static object rather than a leaked one, so that the key's storage is
  // released, and so wiped, at exit.
  static Key_Store store;
  return store;
}
}  // namespace

// The key store lives here rather than in the class: the host's class
// declares only its interface.
Host_Manager* Host_Manager::instance()
{
  static Host_Manager manager;
  return &manager;
}

Host_Manager::Host_Manager() {}

const secure_ustring& Host_Manager::rsa_prvkey()
{
  Key_Store& s = key_store();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.loaded)
  {
    const char* path = std::getenv("QUORVANE_HOST_KEY");
    if (path != nullptr && *path != '\0')
      devhost::read_key_file(path, s.key);
    s.loaded = true;
  }
  return s.key;
}

bool devhost::load_key_file(const char* path)
{
  Key_Store& s = key_store();
  std::lock_guard<std::mutex> guard(s.lock);
  s.key.clear();
  s.key.shrink_to_fit();  // releases (and so wipes) the old block
  if (path == nullptr)
  {
    s.loaded = false;
    return true;
  }
  s.loaded = true;
  return read_key_file(path, s.key);
}
