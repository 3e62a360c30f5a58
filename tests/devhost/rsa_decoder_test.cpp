// RSA_Decoder.  Its ciphertexts are made by tools outside the development
// host: the openssl command-line tool and quorvane-host encrypt; the keys
// by openssl genpkey.

#include "host/crypto.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/mock_service.h"
#include "tests/support/test_key.h"

namespace
{
using test_support::base64;
using test_support::Program_Result;
using test_support::run_program;

class RSA_Decoder_Test : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    dir_ = new test_support::Temp_Dir;
    ASSERT_FALSE(dir_->path().empty());
    for (const char* name : {"a", "b"})
    {
      std::string key = dir_->file(std::string(name) + ".key");
      Program_Result r = run_program(
          {"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      r = run_program(
          {"openssl", "pkey", "-in", key, "-pubout", "-out", dir_->file(std::string(name) + ".pub")});
      ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    key_a_ = new std::string(read(dir_->file("a.key")));
    key_b_ = new std::string(read(dir_->file("b.key")));
  }
  static void TearDownTestSuite()
  {
    delete key_a_;
    delete key_b_;
    delete dir_;
  }

  static std::string read(const std::string& path)
  {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  /// The raw ciphertext of @a plain under key @a name, by openssl pkeyutl.
  static std::string openssl_encrypt(const std::string& plain, const char* name, const char* mode = "pkcs1")
  {
    Program_Result r = run_program(
        {"openssl", "pkeyutl", "-encrypt", "-pubin", "-inkey", dir_->file(std::string(name) + ".pub"),
         "-pkeyopt", std::string("rsa_padding_mode:") + mode},
        plain);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }

  static std::string decode(const std::string& cipher, const std::string& key, bool base64 = true,
                            int padding = 1)
  {
    RSA_Decoder dec(reinterpret_cast<const unsigned char*>(cipher.data()), cipher.size(),
                    reinterpret_cast<const unsigned char*>(key.data()), key.size(), base64, padding);
    if (!dec)
      return "(no result)";
    EXPECT_EQ(dec.get()[dec.length()], 0) << "the plaintext is followed by a NUL";
    return std::string(reinterpret_cast<const char*>(dec.get()), dec.length());
  }

  /// Whether ciphertexts that fail their padding check are refused.  No
  /// PKCS#1 v1.5 decoder can refuse every one: a random block passes the
  /// check about once in 65536 tries, an OAEP block (which starts with a zero
  /// byte) once in 256.  So up to four fresh ciphertexts are drawn: one must
  /// give no result, and none may give @a plain.
  template <typename Make>
  static bool refused(Make fresh_cipher, const std::string& key, int padding, const std::string& plain)
  {
    bool refused_once = false;
    for (int i = 0; i < 4 && !refused_once; ++i)
    {
      std::string got = decode(fresh_cipher(), key, true, padding);
      EXPECT_NE(got, plain) << "a wrong ciphertext decoded to the plaintext";
      refused_once = got == "(no result)";
    }
    return refused_once;
  }

  static test_support::Temp_Dir* dir_;
  static std::string* key_a_;
  static std::string* key_b_;
};

test_support::Temp_Dir* RSA_Decoder_Test::dir_ = nullptr;
std::string* RSA_Decoder_Test::key_a_ = nullptr;
std::string* RSA_Decoder_Test::key_b_ = nullptr;

// Longer than the small-string buffer, with the characters that Base64 and
// percent-encoding treat specially.
const std::string SECRET = "s3cr3t/Key+with=odd~chars and spaces";

TEST_F(RSA_Decoder_Test, DecryptsOpensslPkcs1Ciphertext)
{
  std::string cipher = openssl_encrypt(SECRET, "a");
  ASSERT_EQ(cipher.size(), 256u);
  EXPECT_EQ(decode(base64(cipher), *key_a_), SECRET);
  EXPECT_EQ(decode(cipher, *key_a_, false), SECRET) << "raw ciphertext without the Base64 flag";
}

TEST_F(RSA_Decoder_Test, DecryptsQuorvaneHostEncryptOutput)
{
  Program_Result r =
      run_program({QUORVANE_HOST_PATH, "encrypt", "--pubkey", dir_->file("a.pub")}, SECRET + "\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(decode(r.out, *key_a_), SECRET) << "the printed line, line break included, decodes";
}

TEST_F(RSA_Decoder_Test, KeepsZeroBytesAndTheLongestPlaintext)
{
  std::string with_zero("ab\0cd", 5);
  EXPECT_EQ(decode(base64(openssl_encrypt(with_zero, "a")), *key_a_), with_zero);
  // RFC 8017 7.2.1: a 2048-bit key carries at most 256 - 11 = 245 bytes.
  std::string longest(245, 'x');
  EXPECT_EQ(decode(base64(openssl_encrypt(longest, "a")), *key_a_), longest);
}

TEST_F(RSA_Decoder_Test, WrappedBase64Decodes)
{
  std::string text = base64(openssl_encrypt(SECRET, "a"));
  for (std::size_t i = 64; i < text.size(); i += 65)
    text.insert(i, "\n");
  EXPECT_EQ(decode(text, *key_a_), SECRET);
}

TEST_F(RSA_Decoder_Test, WrongKeyGivesNoResult)
{
  EXPECT_TRUE(refused([] { return base64(openssl_encrypt(SECRET, "a")); }, *key_b_, 1, SECRET));
}

TEST_F(RSA_Decoder_Test, WrongLengthGivesNoResult)
{
  std::string cipher = openssl_encrypt(SECRET, "a");
  EXPECT_EQ(decode(base64(cipher.substr(0, 255)), *key_a_), "(no result)") << "one byte short";
  EXPECT_EQ(decode(base64(cipher.substr(0, 128)), *key_a_), "(no result)") << "truncated to half";
  EXPECT_EQ(decode(base64(cipher + "x"), *key_a_), "(no result)") << "one byte over";
  EXPECT_EQ(decode(base64(std::string(1, '\0') + cipher.substr(1)), *key_a_), "(no result)")
      << "a changed ciphertext";
}

TEST_F(RSA_Decoder_Test, BadBase64GivesNoResult)
{
  std::string text = base64(openssl_encrypt(SECRET, "a"));
  EXPECT_EQ(decode(text.substr(0, text.size() - 1), *key_a_), "(no result)") << "last character cut";
  std::string bad = text;
  bad[10] = '*';
  EXPECT_EQ(decode(bad, *key_a_), "(no result)");
  bad = text;
  bad[10] = '-';
  EXPECT_EQ(decode(bad, *key_a_), "(no result)");
  EXPECT_EQ(decode("", *key_a_), "(no result)") << "empty input";
}

TEST_F(RSA_Decoder_Test, KeyThatIsNotAPrivateKeyGivesNoResult)
{
  std::string cipher = base64(openssl_encrypt(SECRET, "a"));
  test_support::Log_Capture log;
  EXPECT_EQ(decode(cipher, "not a key at all"), "(no result)");
  EXPECT_NE(log.text().find("not a PEM private key"), std::string::npos) << log.text();
  EXPECT_EQ(decode(cipher, read(dir_->file("a.pub"))), "(no result)") << "a public key";
  EXPECT_EQ(decode(cipher, ""), "(no result)") << "no key configured";
  // Truncated PEM of the right key.
  EXPECT_EQ(decode(cipher, key_a_->substr(0, key_a_->size() / 2)), "(no result)");
}

TEST_F(RSA_Decoder_Test, PaddingModeIsHonoured)
{
  std::string oaep = base64(openssl_encrypt(SECRET, "a", "oaep"));
  EXPECT_EQ(decode(oaep, *key_a_, true, 4), SECRET) << "4 is OAEP";
  EXPECT_TRUE(refused([] { return base64(openssl_encrypt(SECRET, "a", "oaep")); }, *key_a_, 1, SECRET))
      << "OAEP is not PKCS#1 v1.5";
  std::string pkcs1 = base64(openssl_encrypt(SECRET, "a"));
  EXPECT_EQ(decode(pkcs1, *key_a_, true, 3), "(no result)") << "raw RSA is refused";
  EXPECT_EQ(decode(pkcs1, *key_a_, true, 0), "(no result)");
}

TEST_F(RSA_Decoder_Test, ChangingKeysReplacesTheCachedKey)
{
  std::string for_a = base64(openssl_encrypt("for a", "a"));
  std::string for_b = base64(openssl_encrypt("for b", "b"));
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_EQ(decode(for_a, *key_a_), "for a");
    EXPECT_EQ(decode(for_b, *key_b_), "for b");
    EXPECT_NE(decode(for_a, *key_b_), "for a") << "the cache never answers for another key";
  }
}

TEST_F(RSA_Decoder_Test, ConcurrentDecodesWithTwoKeys)
{
  std::string for_a = base64(openssl_encrypt("for a", "a"));
  std::string for_b = base64(openssl_encrypt("for b", "b"));
  std::atomic<int> wrong(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back(
        [&, t]
        {
          for (int i = 0; i < 25; ++i)
          {
            bool a = (i + t) % 2 == 0;
            if (decode(a ? for_a : for_b, a ? *key_a_ : *key_b_) != (a ? "for a" : "for b"))
              ++wrong;
          }
        });
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
