// The extraction templates of json_spirit/extract.h, which Auth_Info::load
// and the version loader read their members with.

#include "json_spirit/extract.h"

#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "devhost/harness/json_reader.h"
#include "host/json_spirit_utils.h"
#include "scrt/secure_string.h"

namespace
{
// Returns whatever read left in v even when parsing fails, so a bad literal shows as a failed
// expectation rather than an abort.
json_spirit::Value parse(const std::string& text)
{
  json_spirit::Value v;
  EXPECT_TRUE(json_spirit::read(text, v)) << text;
  return v;
}

// The extraction templates' throwing forms: a missing, null or mistyped
// member raises with the module's own text; a present one is read.
TEST(Extract, ThrowingCallsReadOrRaise)
{
  // "big" is 70000 so that it overflows an unsigned short; "k" is set afterwards because JSON text
  // cannot produce a secure string.
  json_spirit::Value v =
      parse(R"({"s": "text", "b": true, "p": 65535, "o": {"k": 1}, "n": null, "big": 70000})");
  v.get_obj()["k"] = json_spirit::Value(secure_string("sixteen chars!!!"));
  const json_spirit::Object& obj = v.get_obj();
  std::string s;
  secure_string k;
  bool b = false;
  unsigned short p = 0;
  const json_spirit::Object* o = nullptr;
  // Each chained call reads one member into its target; with FG_THROW, a missing object member
  // would throw.
  json_spirit::extract_or_throw(obj)("s", s)("b", b)("p", p)("k", k)("o", o, json_spirit::FG_THROW);
  EXPECT_EQ("text", s);
  EXPECT_TRUE(b);
  EXPECT_EQ(65535, p) << "the largest value is in range";
  EXPECT_EQ("sixteen chars!!!", std::string(k.c_str()));
  ASSERT_NE(nullptr, o);
  EXPECT_EQ(1u, o->count("k"));
  // With FG_NOTHROW, a null member clears the pointer, while a missing one leaves its target as it
  // was, so s stays "text".
  json_spirit::extract_or_throw(obj)("n", o, json_spirit::FG_NOTHROW)("missing", s, json_spirit::FG_NOTHROW);
  EXPECT_EQ(nullptr, o);
  EXPECT_EQ("text", s);
  unsigned short kept = 7;
  // A missing member makes this return false and leaves the output untouched.
  EXPECT_FALSE(json_spirit::object_get<unsigned short>(obj, "missing", kept));
  EXPECT_EQ(7, kept);

  // Gives the exception's text, or a marker when nothing is thrown, so a call that should have
  // thrown shows up as a mismatch.
  auto what = [&](const std::function<void()>& f)
  {
    try
    {
      f();
    }
    catch (const std::exception& e)
    {
      return std::string(e.what());
    }
    return std::string("<nothing thrown>");
  };
  auto x = [&]() { return json_spirit::extract_or_throw(obj); };
  EXPECT_EQ("JSON member 'missing' does not exist", what([&] { x()("missing", s); }));
  // A null member is reported the same way as one that does not exist.
  EXPECT_EQ("JSON member 'n' does not exist", what([&] { x()("n", b); }));
  EXPECT_EQ("JSON member 'missing' does not exist", what([&] { x()("missing", k); }));
  EXPECT_EQ("JSON member 'missing' does not exist", what([&] { x()("missing", p); }));
  EXPECT_EQ("JSON member 'missing' does not exist", what([&] { x()("missing", o, json_spirit::FG_THROW); }));
  // FG_NOTHROW only covers a missing or null member; a member of the wrong kind still throws.
  EXPECT_EQ("JSON member 's' is a string, not an object",
            what([&] { x()("s", o, json_spirit::FG_NOTHROW); }));
  EXPECT_EQ("JSON member 'big' is out of range 0 to 65535: 70000", what([&] { x()("big", p); }));
  EXPECT_EQ("JSON member 'p' is an integer, not a boolean", what([&] { x()("p", b); }));
}

}  // namespace
