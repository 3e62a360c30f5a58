/*
 * Gives std::unique_ptr owners for OpenSSL objects; each frees its object with the matching
 * OpenSSL free function when the owner is destroyed or reset. The deleter carries its free
 * function as a template argument, so it holds no state of its own.
 */
#ifndef DEVHOST_SHARED_OPENSSL_PTR_H
#define DEVHOST_SHARED_OPENSSL_PTR_H

#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

// Owners of the OpenSSL objects both hosts' crypto and key files use.
namespace devhost
{
/// Deleter calling OpenSSL's free function @a F.
template <typename T, void (*F)(T*)>
struct Openssl_Free
{
  // std::unique_ptr calls its deleter only for a non-null pointer, so F is never passed null.
  void operator()(T* p) const { F(p); }
};

// BIO_free_all frees the whole chain of BIOs pushed onto this one, not just the first.
typedef std::unique_ptr<BIO, Openssl_Free<BIO, BIO_free_all>> Bio_Ptr;
typedef std::unique_ptr<EVP_ENCODE_CTX, Openssl_Free<EVP_ENCODE_CTX, EVP_ENCODE_CTX_free>> Encode_Ctx_Ptr;
typedef std::unique_ptr<EVP_MD, Openssl_Free<EVP_MD, EVP_MD_free>> Md_Ptr;
typedef std::unique_ptr<EVP_MD_CTX, Openssl_Free<EVP_MD_CTX, EVP_MD_CTX_free>> Md_Ctx_Ptr;
typedef std::unique_ptr<EVP_MAC, Openssl_Free<EVP_MAC, EVP_MAC_free>> Mac_Ptr;
typedef std::unique_ptr<EVP_MAC_CTX, Openssl_Free<EVP_MAC_CTX, EVP_MAC_CTX_free>> Mac_Ctx_Ptr;
typedef std::unique_ptr<EVP_PKEY, Openssl_Free<EVP_PKEY, EVP_PKEY_free>> Pkey_Ptr;
typedef std::unique_ptr<EVP_PKEY_CTX, Openssl_Free<EVP_PKEY_CTX, EVP_PKEY_CTX_free>> Pkey_Ctx_Ptr;
typedef std::unique_ptr<X509_STORE, Openssl_Free<X509_STORE, X509_STORE_free>> X509_Store_Ptr;
}  // namespace devhost

#endif /* DEVHOST_SHARED_OPENSSL_PTR_H */
