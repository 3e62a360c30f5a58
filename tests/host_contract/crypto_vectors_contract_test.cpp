// The host's RSA decoder and HMAC generator on test vectors that nobody on
// this project wrote: the Wycheproof project's RSAES-PKCS1-v1_5 decryption
// (2048-bit keys) and HMAC-SHA256 cases (wycheproof/, with their licence and
// source).  Every case goes through the host as the module calls it.

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "host/crypto.h"
#include "host/host_manager.h"
#include "scrt/secure_string.h"

#ifndef QUORVANE_SOURCE_DIR
#error "QUORVANE_SOURCE_DIR must name the source tree"
#endif

namespace
{
using nlohmann::json;

// One vector file, read at test time; null when it cannot be read.
json vectors(const char* name)
{
  std::ifstream in(std::string(QUORVANE_SOURCE_DIR "/tests/host_contract/wycheproof/") + name);
  return in ? json::parse(in, nullptr, false) : json();
}

std::string from_hex(const std::string& hex)
{
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string base64(const std::string& bytes)
{
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

// The bytes of canonical Base64 @a text ("=" padded, no white space);
// "(not Base64)" for anything else.
std::string from_base64(const std::string& text)
{
  const std::string bad = "(not Base64)";
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (text.empty() || text.size() % 4 != 0 || n < 0)
    return bad;
  std::size_t pad = (text.end()[-1] == '=') + (text.end()[-2] == '=');
  std::string bytes(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n) - pad);
  return base64(bytes) == text ? bytes : bad;
}

// The forms a key store may keep the appliance's RSA key in.
enum Key_Form
{
  PEM_PKCS8,
  PEM_PKCS1,
  DER_PKCS8,
  DER_PKCS1
};

Key_Form form_of(const secure_ustring& key)
{
  const std::string head(reinterpret_cast<const char*>(key.data()), std::min<std::size_t>(key.size(), 40));
  if (head.compare(0, 31, "-----BEGIN RSA PRIVATE KEY-----") == 0)
    return PEM_PKCS1;
  if (head.compare(0, 10, "-----BEGIN") == 0)
    return PEM_PKCS8;
  const unsigned char* p = key.data();
  PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(key.size()));
  PKCS8_PRIV_KEY_INFO_free(info);
  return info != nullptr ? DER_PKCS8 : DER_PKCS1;
}

// The vector's key @a pem, in the form the host's key store gives its own
// key, as the decoder then receives it; empty on failure.
secure_ustring in_form(const std::string& pem, Key_Form form)
{
  std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                               &BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
  if (!key || !out)
    return secure_ustring();
  int ok = form == PEM_PKCS8
               ? PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)
           : form == PEM_PKCS1 ? PEM_write_bio_PrivateKey_traditional(out.get(), key.get(), nullptr, nullptr,
                                                                      0, nullptr, nullptr)
           : form == DER_PKCS8
               ? i2d_PKCS8PrivateKey_bio(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)
               : i2d_PrivateKey_bio(out.get(), key.get());
  char* data = nullptr;
  long n = BIO_get_mem_data(out.get(), &data);
  return ok == 1 && n > 0
             ? secure_ustring(reinterpret_cast<unsigned char*>(data), static_cast<std::size_t>(n))
             : secure_ustring();
}

bool flagged(const json& test, const char* flag)
{
  for (const json& f : test["flags"])
    if (f == flag)
      return true;
  return false;
}

// Every case: the ciphertext as Base64 text (the request's form), the
// group's key in the key store's form, padding 1.  A valid case must give
// exactly its message (the empty one and zero bytes included), an invalid
// one no result at all: the module would sign with whatever came out.
TEST(Crypto, RsaDecoderOnTheWycheproofVectors)
{
  const json v = vectors("rsa_pkcs1_2048_test.json");
  ASSERT_TRUE(v.is_object()) << "cannot read the RSA vectors";
  const secure_ustring& store_key = Host_Manager::instance()->rsa_prvkey();
  ASSERT_FALSE(store_key.empty()) << "the host has no appliance key; its form is the decoder's key form";
  const Key_Form form = form_of(store_key);
  int cases = 0;
  for (const json& group : v["testGroups"])
  {
    const secure_ustring key = in_form(group["privateKeyPem"], form);
    ASSERT_FALSE(key.empty()) << "cannot write a vector's key in the key store's form";
    for (const json& test : group["tests"])
    {
      ++cases;
      const std::string text = base64(from_hex(test["ct"]));
      RSA_Decoder decoder(reinterpret_cast<const unsigned char*>(text.data()), text.size(), key.c_str(),
                          key.size(), true, 1);
      const std::string what =
          "tcId " + std::to_string(test["tcId"].get<int>()) + " (" + test["comment"].get<std::string>() + ")";
      if (test["result"] == "valid")
      {
        ASSERT_TRUE(static_cast<bool>(decoder)) << what << ": no result for a valid ciphertext";
        EXPECT_EQ(from_hex(test["msg"]),
                  std::string(reinterpret_cast<const char*>(decoder.get()), decoder.length()))
            << what;
      }
      else if (flagged(test, "InvalidPkcs1Padding"))
        EXPECT_FALSE(static_cast<bool>(decoder))
            << what << ": a message of " << decoder.length()
            << " bytes for a ciphertext whose padding is wrong. This host's RSA decryption uses "
            << "implicit rejection (OpenSSL 3.2 and later do by default: a pseudo-random message instead "
            << "of an error); turn it off for PKCS#1 v1.5 (OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION 0), "
            << "or the module signs with a wrong key and answers -32603 instead of -32602";
      else
        EXPECT_FALSE(static_cast<bool>(decoder)) << what << ": a result for a malformed ciphertext";
    }
  }
  EXPECT_EQ(v["numberOfTests"].get<int>(), cases);
}

// Every case through the generator as the signer calls it: the key's bytes
// (zero bytes included) and length, the data, "sha256", Base64 text read up
// to its NUL.  The text must be the canonical Base64 of a 32-byte MAC; the
// case's tag is that MAC's first tagSize bits, so a valid case's tag must
// equal them and an invalid (modified) one must not.
TEST(Crypto, HmacOnTheWycheproofVectors)
{
  const json v = vectors("hmac_sha256_test.json");
  ASSERT_TRUE(v.is_object()) << "cannot read the HMAC vectors";
  int cases = 0;
  for (const json& group : v["testGroups"])
  {
    const std::size_t tag_bytes = group["tagSize"].get<std::size_t>() / 8;
    for (const json& test : group["tests"])
    {
      ++cases;
      const std::string key = from_hex(test["key"]);
      const std::string msg = from_hex(test["msg"]);
      const std::string what = "tcId " + std::to_string(test["tcId"].get<int>()) + " (tag of " +
                               std::to_string(tag_bytes) + " bytes)";
      HMAC_Generator gen(key.c_str(), key.length(), msg.c_str(), msg.length(), "sha256", true);
      ASSERT_TRUE(static_cast<bool>(gen)) << what;
      const std::string text(reinterpret_cast<const char*>(gen.get()));
      const std::string mac = from_base64(text);
      ASSERT_EQ(32u, mac.size()) << what << ": '" << text << "' is not the Base64 text of a SHA-256 MAC";
      if (test["result"] == "valid")
        EXPECT_EQ(from_hex(test["tag"]), mac.substr(0, tag_bytes)) << what;
      else
        EXPECT_NE(from_hex(test["tag"]), mac.substr(0, tag_bytes)) << what << ": a modified tag matched";
    }
  }
  EXPECT_EQ(v["numberOfTests"].get<int>(), cases);
}

}  // namespace
