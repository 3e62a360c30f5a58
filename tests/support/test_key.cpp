/*
 * Makes a throwaway RSA key pair with OpenSSL and keeps both halves as PEM text. The private half
 * is also written to appliance.key inside a fresh mkdtemp directory under temp_root(), and the
 * destructor removes both. encrypt reloads the public PEM, encrypts with PKCS#1 v1.5 padding, and
 * passes the ciphertext to base64 to get one line of text.
 */
#include "tests/support/test_key.h"

#include "devhost/full/openssl_util.h"
#include "tests/support/program.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace test_support
{
namespace
{
using devhost::Bio_Ptr;
using devhost::Pkey_Ctx_Ptr;
using devhost::Pkey_Ptr;

std::string bio_text(BIO* bio)
{
  char* data = nullptr;
  // The BIO's memory is not NUL-terminated and belongs to the BIO, so it is copied with its length
  // before the BIO is freed.
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}
}  // namespace

Test_Key::Test_Key(int bits)
{
  Pkey_Ptr key(EVP_RSA_gen(static_cast<unsigned>(bits)));
  if (!key)
    throw std::runtime_error("cannot generate an RSA key");
  Bio_Ptr priv(BIO_new(BIO_s_mem()));
  Bio_Ptr pub(BIO_new(BIO_s_mem()));
  if (!priv || !pub ||
      PEM_write_bio_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_PUBKEY(pub.get(), key.get()) != 1)
    throw std::runtime_error("cannot write the RSA key");
  private_pem_ = bio_text(priv.get());
  public_pem_ = bio_text(pub.get());

  // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer; dir_ is set
  // only once it succeeds.
  std::string dir = temp_root() + "/quorvane-test-key-XXXXXX";
  if (mkdtemp(&dir[0]) == nullptr)
    throw std::runtime_error("cannot make a key directory under " + temp_root());
  dir_ = dir;
  file_ = dir_ + "/appliance.key";
  std::FILE* f = std::fopen(file_.c_str(), "w");
  if (f == nullptr)
    throw std::runtime_error("cannot write " + file_);
  chmod(file_.c_str(), 0600);
  std::fwrite(private_pem_.data(), 1, private_pem_.size(), f);
  std::fclose(f);
}

Test_Key::~Test_Key()
{
  // The file goes first because rmdir removes only an empty directory.
  unlink(file_.c_str());
  rmdir(dir_.c_str());
}

std::string Test_Key::encrypt(const std::string& secret) const
{
  Bio_Ptr bio(BIO_new_mem_buf(public_pem_.data(), static_cast<int>(public_pem_.size())));
  Pkey_Ptr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  Pkey_Ctx_Ptr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  // The first EVP_PKEY_encrypt call, with no output buffer, only reports the size needed (256
  // bytes for a 2048-bit key); the second call fills the buffer and updates out_len.
  std::size_t out_len = 0;
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &out_len, reinterpret_cast<const unsigned char*>(secret.data()),
                       secret.size()) != 1)
    throw std::runtime_error("cannot set up RSA encryption");
  std::vector<unsigned char> out(out_len);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &out_len, reinterpret_cast<const unsigned char*>(secret.data()),
                       secret.size()) != 1)
    throw std::runtime_error("cannot encrypt");
  return base64(std::string(reinterpret_cast<const char*>(out.data()), out_len));
}

std::string base64(const std::string& bytes)
{
  // Every 3 input bytes, rounded up, become 4 characters, plus one for the NUL that
  // EVP_EncodeBlock writes: 256 bytes need 4*86+1 = 345, and n is 344.
  std::vector<unsigned char> text(4 * ((bytes.size() + 2) / 3) + 1);
  int n = EVP_EncodeBlock(text.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(n));
}

}  // namespace test_support
