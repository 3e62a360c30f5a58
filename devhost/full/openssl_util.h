#ifndef DEVHOST_FULL_OPENSSL_UTIL_H
#define DEVHOST_FULL_OPENSSL_UTIL_H

#include <cstddef>
#include <vector>

#include <openssl/err.h>

#include "devhost/shared/openssl_ptr.h"

namespace devhost
{
/**
 * Empties the calling thread's OpenSSL error queue when it goes out of
 * scope, unless `dismiss` was called, so that a failure here is not
 * reported again by the next OpenSSL user on the thread (libcurl reads the
 * queue after its own calls).  Success paths dismiss it: clearing costs
 * about as much as a SHA-256 block.
 */
class Openssl_Error_Scope
{
public:
  Openssl_Error_Scope() : armed_(true) {}
  ~Openssl_Error_Scope()
  {
    if (armed_)
      ERR_clear_error();
  }
  Openssl_Error_Scope(const Openssl_Error_Scope&) = delete;
  Openssl_Error_Scope& operator=(const Openssl_Error_Scope&) = delete;

  void dismiss() { armed_ = false; }

private:
  bool armed_;
};

/**
 * Decodes the Base64 text @a text (@a length bytes; line breaks and other
 * white space between groups allowed, "=" padding required) into @a out.
 * False, @a out empty, on any character outside the alphabet or an
 * incomplete final group.
 */
bool base64_decode(const unsigned char* text, std::size_t length, std::vector<unsigned char>& out);

/// The length of the Base64 text of @a length bytes, terminator not counted.
inline std::size_t base64_length(std::size_t length)
{
  return 4 * ((length + 2) / 3);
}

}  // namespace devhost

#endif /* DEVHOST_FULL_OPENSSL_UTIL_H */
