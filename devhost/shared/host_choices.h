#ifndef DEVHOST_SHARED_HOST_CHOICES_H
#define DEVHOST_SHARED_HOST_CHOICES_H

#include <string>

#include "host/host_manager.h"
#include "host/json_spirit_value.h"

/**
 * Where the shared sources leave a choice to the host that compiles them:
 * each host defines these in its own folder (full/, minimal/), and the
 * shared code around them is the part the contract fixes.
 */
namespace devhost
{
/**
 * Whether a header named @a have answers to the name @a name (not null):
 * how names compare.  @a ignore_case is the caller's wish, which a host may
 * not need (its names may always compare one way).
 */
bool header_name_matches(const std::string& have, const char* name, bool ignore_case);

/// What `JSON_Pointer::get` gives for @a target, the value its path
/// resolved to: true with the text in @a out for a plain string; what any
/// other value gives is the host's choice.  @a out changes only on true.
bool pointer_target_string(const json_spirit::Value& target, std::string& out);

/**
 * Reads the appliance's private key from the PEM file @a path into @a out,
 * in the form the host's `RSA_Decoder` takes; @a out changes only on
 * success.  What it accepts and what it logs is the host's.  Runs under
 * the key store's lock: it must not wait on anything but the file.
 */
bool read_key_file(const char* path, secure_ustring& out);
}  // namespace devhost

#endif /* DEVHOST_SHARED_HOST_CHOICES_H */
