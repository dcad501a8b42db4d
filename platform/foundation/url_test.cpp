/*
 * Checks percent-encoding, query items, and parsing and writing URLs, largely as tables of input
 * and expected result. Parsing is checked part by part and against malformed input, then together
 * with writing: some URLs have to come back letter for letter, others have to yield the same
 * parts. The last test fills a Url by hand and reads its text back.
 */
#include "platform/foundation/url.h"

#include <gtest/gtest.h>

namespace foundation {
namespace {

// The rows differ by set: ';' stays in a query but becomes %3B under URLPathAllowed. '%' itself
// becomes %25, so text that is already encoded is encoded again.
TEST(Url, PercentEncode) {
  struct Case {
    const char* text;
    UrlCharacterSet set;
    const char* expected;
  } cases[] = {
      {"a b&c=d", UrlCharacterSet::URLQueryAllowed, "a%20b&c=d"},
      {"你", UrlCharacterSet::URLQueryAllowed, "%E4%BD%A0"},
      {"!$&'()*+,-./:;=?@_~", UrlCharacterSet::URLQueryAllowed, "!$&'()*+,-./:;=?@_~"},
      {"#[]%\"<>", UrlCharacterSet::URLQueryAllowed, "%23%5B%5D%25%22%3C%3E"},
      {"a&b=c+d#e?f/g", UrlCharacterSet::Strict, "a%26b%3Dc%2Bd%23e%3Ff%2Fg"},
      {"-._~AZaz09", UrlCharacterSet::Strict, "-._~AZaz09"},
      {"😀 ok", UrlCharacterSet::Strict, "%F0%9F%98%80%20ok"},
      {"/a b/c?d;e", UrlCharacterSet::URLPathAllowed, "/a%20b/c%3Fd%3Be"},
      {"[::1]:80", UrlCharacterSet::URLHostAllowed, "[::1]:80"},
      {"a/b", UrlCharacterSet::URLHostAllowed, "a%2Fb"},
      {"x?y#z", UrlCharacterSet::URLFragmentAllowed, "x?y%23z"},
      {"", UrlCharacterSet::Strict, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percentEncode(c.text, c.set), c.expected) << c.text;
  // The length is given because the text starts with a NUL, where a C string would end. The last
  // byte shows that input need not be UTF-8.
  EXPECT_EQ(percentEncode(std::string_view("\0\x7F\xFF", 3), Set::Strict), "%00%7F%FF");
}

// Hex digits of either case are accepted. A malformed escape, or bytes that decode to invalid
// UTF-8, gives no result instead of partial text.
TEST(Url, PercentDecode) {
  struct Case {
    const char* text;
    std::optional<std::string> expected;
  } cases[] = {
      {"%E4%BD%A0", "你"},
      {"%e4%bd%a0", "你"},
      {"a+b", "a+b"},  // '+' is not a space
      {"a%20b", "a b"},
      {"plain", "plain"},
      {"", ""},
      {"%zz", std::nullopt},
      {"%4", std::nullopt},
      {"%", std::nullopt},
      {"ab%", std::nullopt},
      {"%FF", std::nullopt},     // not UTF-8
      {"%E4%BD", std::nullopt},  // a character cut short
      {"%00", std::string(1, '\0')},
  };
  for (const auto& c : cases) EXPECT_EQ(percentDecode(c.text), c.expected) << c.text;

  // '%' is in none of these sets, so each text survives the round trip, even the one ending in a
  // bare '%' that percentDecode would refuse as it stands.
  for (const char* s : {"你好 & 世界=😀+%", "a/b?c#d", "\x01\x7F"}) {
    for (auto set : {Set::Strict, Set::URLQueryAllowed, Set::URLPathAllowed}) {
      EXPECT_EQ(percentDecode(percentEncode(s, set)), s);
    }
  }
}

TEST(Url, ParseTakesTheUrlApart) {
  auto url = parseUrl("snssdk1128://chat/user/42?message=%E4%BD%A0");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "snssdk1128");
  EXPECT_EQ(url->host, "chat");
  EXPECT_EQ(url->port, std::nullopt);
  EXPECT_EQ(url->path, "/user/42");
  EXPECT_EQ(url->query, "message=%E4%BD%A0");
  EXPECT_EQ(url->queryItems, (UrlQueryItems{{"message", "你"}}));
  EXPECT_EQ(url->fragment, "");

  // The item y has no '=' and thus no value, which differs from an empty one. The host keeps its
  // capital letter.
  url = parseUrl("https://user:pw@Example.com:8443/a%20b/c?x=1&y#frag%20ment");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->userInfo, "user:pw");
  EXPECT_EQ(url->host, "Example.com");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/a b/c");
  EXPECT_EQ(url->queryItems, (UrlQueryItems{{"x", "1"}, {"y", std::nullopt}}));
  EXPECT_EQ(url->fragment, "frag ment");

  // The authority between "//" and the next '/' is empty, yet hasAuthority records that it was
  // there.
  url = parseUrl("file:///tmp/x.plist");
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->hasAuthority);
  EXPECT_EQ(url->host, "");
  EXPECT_EQ(url->path, "/tmp/x.plist");

  // Without "//" there is no authority, so the '@' does not split off user info.
  url = parseUrl("mailto:someone@example.com");
  ASSERT_TRUE(url);
  EXPECT_FALSE(url->hasAuthority);
  EXPECT_EQ(url->path, "someone@example.com");

  url = parseUrl("http://[::1]:8080/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, "[::1]");
  EXPECT_EQ(url->port, 8080);

  url = parseUrl("http://host:/x");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->port, std::nullopt);
}

// In the first row "&&" gives an item with an empty name and no value, "=z" an empty name with the
// value z, and "w=" an empty value.
TEST(Url, QueryItems) {
  struct Case {
    const char* url;
    UrlQueryItems expected;
  } cases[] = {
      {"a://h?x=1&y&=z&&w=", {{"x", "1"}, {"y", std::nullopt}, {"", "z"}, {"", std::nullopt}, {"w", ""}}},
      {"a://h?q=a%2Bb+c", {{"q", "a+b+c"}}},
      {"a://h?k=v=w", {{"k", "v=w"}}},  // split at the first '='
      {"a://h?%E5%90%8D=%E5%80%BC", {{"名", "值"}}},
      {"a://h?", {}},
      {"a://h", {}},
      {"a://h?x=%FF", {{"x", "%FF"}}},  // not UTF-8 once decoded: kept as written
  };
  for (const auto& c : cases) {
    auto url = parseUrl(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(url->queryItems, c.expected) << c.url;
  }
}

// The bad ports fail for three reasons: letters, 70000 being above 65535, and six digits. The last
// row ends in a UTF-8 character cut short.
TEST(Url, ParseRejectsWhatIsNotAUrl) {
  for (const char* bad :
       {"", "no-scheme", "://x", "1abc://x", "a_b://x", "http://host:port/", "http://host:70000/",
        "http://host:123456/", "http://a b", "http://x/%zz", "http://x/%", "http://x/%4", "http://x/\x01",
        "http://x/<y>", "http://x/{y}", "http://x/\xE4\xBD"}) {
    EXPECT_FALSE(parseUrl(bad).has_value()) << testing::PrintToString(std::string(bad));
  }
}

// In "q=a+b&r=%2B" both forms decode to '+', so the raw query is needed to restore the difference.
// The path "x%3Fy%23z" decodes to "x?y#z" and has to be escaped again.
TEST(Url, ParsedUrlRebuildsAsWritten) {
  for (const char* s : {"snssdk1128://chat/user/42?message=%E4%BD%A0",
                        "https://user:pw@example.com:8443/a%20b/c;p?x=1&y#frag%20ment", "file:///tmp/x.plist",
                        "mailto:someone@example.com", "http://[::1]:8080/", "a://h?", "a://h/p#",
                        "a://h/x%3Fy%23z", "a://h/%25", "a://h?q=a+b&r=%2B", "snssdk1128://"}) {
    auto url = parseUrl(s);
    ASSERT_TRUE(url) << s;
    EXPECT_EQ(url->string(), s);
  }
}

// What is written parses to the same parts, also where a host holds ':' outside an IPv6 literal, and where a
// URL without a host has a path that starts with "//".
TEST(Url, WrittenUrlParsesToTheSameParts) {
  const struct {
    const char* text;
    const char* host;
    std::optional<int> port;
    const char* path = "";
  } cases[] = {
      {"a://x:y:", "x:y", std::nullopt},      {"a://x::", "x:", std::nullopt},
      {"a://x:", "x", std::nullopt},          {"a://[::1]:", "[::1]", std::nullopt},
      {"a://x%3Ay:8/p", "x:y", 8, "/p"},      {"a://[x]:7", "[x]", 7},
      {"a:/%2F/x", "", std::nullopt, "///x"}, {"a:%2F%2Fx", "", std::nullopt, "//x"},
      {"a:///%2F", "", std::nullopt, "//"},
  };
  for (const auto& c : cases) {
    auto url = parseUrl(c.text);
    ASSERT_TRUE(url) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_EQ(url->path, c.path) << c.text;
    auto again = parseUrl(url->string());
    ASSERT_TRUE(again) << c.text << " wrote " << url->string();
    EXPECT_EQ(again->hasAuthority, url->hasAuthority) << url->string();
    EXPECT_EQ(again->host, url->host) << url->string();
    EXPECT_EQ(again->port, url->port) << url->string();
    EXPECT_EQ(again->path, url->path) << url->string();
    EXPECT_EQ(again->string(), url->string());
  }
}

TEST(Url, BuiltByHandEncodesItsParts) {
  Url url;
  url.scheme = "snssdk1128";
  url.host = "chat";
  url.path = "user/42 你";  // no leading '/': one is added after the host
  // The '&', '=' and '+' in the value are escaped, so it reads back as one item.
  url.queryItems = {{"message", "你 好&x=1+2"}, {"flag", std::nullopt}};
  url.fragment = "top";
  std::string s = url.string();
  EXPECT_EQ(s, "snssdk1128://chat/user/42%20%E4%BD%A0?message=%E4%BD%A0%20%E5%A5%BD%26x%3D1%2B2&flag#top");

  auto back = parseUrl(s);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->path, "/user/42 你");
  EXPECT_EQ(back->queryItems, url.queryItems);
  EXPECT_EQ(back->fragment, "top");

  EXPECT_EQ(encodeQueryItems({{"a b", "c&d"}, {"e", ""}}), "a%20b=c%26d&e=");
  EXPECT_EQ(decodeQueryItems("a%20b=c%26d&e="), (UrlQueryItems{{"a b", "c&d"}, {"e", ""}}));
}

}  // namespace
}  // namespace foundation
