// The contract-minimal host's key file: it keeps the appliance's private
// key as DER bytes (the development host's keeps the PEM text), which is
// what this host's RSA_Decoder takes, and logs nothing.
#include "devhost/shared/host_choices.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "devhost/shared/openssl_ptr.h"

namespace
{
int no_passphrase(char*, int, int, void*)
{
  return -1;
}
}  // namespace

bool devhost::read_key_file(const char* path, secure_ustring& out)
{
  devhost::Bio_Ptr file(BIO_new_file(path, "r"));
  if (!file)
    return false;
  devhost::Pkey_Ptr key(PEM_read_bio_PrivateKey(file.get(), nullptr, &no_passphrase, nullptr));
  if (!key)
    return false;
  unsigned char* der = nullptr;
  int n = i2d_PrivateKey(key.get(), &der);
  if (n > 0)
    secure_ustring(der, static_cast<std::size_t>(n)).swap(out);
  if (der != nullptr)
    OPENSSL_clear_free(der, static_cast<std::size_t>(n > 0 ? n : 0));
  return n > 0;
}
