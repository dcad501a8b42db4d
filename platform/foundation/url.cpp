/*
 * Percent-encodes and decodes text, and converts between URL strings and Url structs. parseUrl
 * first rejects text with bad bytes or escapes, then cuts off the scheme, the fragment, the query
 * and the authority in that order; the parts are decoded after the cutting, so an escaped
 * delimiter stays data. Url::string() goes the other way and escapes characters that would read
 * back as delimiters. The functions keep no state between calls.
 */
#include "platform/foundation/url.h"

#include <cstring>

#include "platform/foundation/ns_string.h"

namespace foundation {

namespace {

// Plain ASCII ranges, independent of the locale; the bytes of a multi-byte UTF-8 character are not
// alphanumeric and so get escaped.
bool isAlnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isAlpha(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char* punctuation(UrlCharacterSet set) {
  switch (set) {
    case UrlCharacterSet::URLQueryAllowed:
    case UrlCharacterSet::URLFragmentAllowed:
      return "!$&'()*+,-./:;=?@_~";
    case UrlCharacterSet::URLPathAllowed:
      return "!$&'()*+,-./:=@_~";
    case UrlCharacterSet::URLHostAllowed:
      return "!$&'()*+,-.:;=[]_~";
    case UrlCharacterSet::Strict:
      return "-._~";
  }
  return "";
}

// Works byte by byte, so a character of three UTF-8 bytes becomes three escapes. Byte 0xE4 has
// high half 14 and low half 4 and is written %E4.
std::string encodeWith(std::string_view s, const char* allowedPunctuation) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    // strchr also matches the terminating NUL, so without the zero test a NUL byte would pass
    // unescaped.
    if (isAlnum(c) || (c != 0 && std::strchr(allowedPunctuation, c))) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// What string() writes unescaped: RFC 3986's pchar (which, unlike URLPathAllowed, includes ';'), so that a
// parsed URL comes back as it was written.
constexpr const char* kPathKeep = "!$&'()*+,-./:;=@_~";
constexpr const char* kFragmentKeep = "!$&'()*+,-./:;=?@_~";
constexpr const char* kHostKeep = "!$&'()*+,-.:;=[]_~";
constexpr const char* kNamedHostKeep = "!$&'()*+,-.;=_~";  // a host that is no IPv6 literal

// Decoded text, or the raw text when the escapes do not decode to UTF-8.
std::string decodedOrRaw(std::string_view s) {
  auto d = percentDecode(s);
  return d ? *d : std::string(s);
}

// Characters that never stand unescaped in a URL.
bool forbidden(unsigned char c) {
  return c <= 0x20 || c == 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr;
}

bool validEscapes(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // Both hex digits have to exist: in "%4" i is 0 and i + 2 equals the size, so the text is
    // refused.
    if (i + 2 >= s.size() || hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0) return false;
    i += 2;
  }
  return true;
}

}  // namespace

std::string percentEncode(std::string_view s, UrlCharacterSet allowed) {
  return encodeWith(s, punctuation(allowed));
}

std::optional<std::string> percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += char(hi * 16 + lo);
    i += 2;
  }
  // Checked on the whole result, since one character may be spread over several escapes: %E4%BD%A0
  // is valid, %E4%BD is not.
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

UrlQueryItems decodeQueryItems(std::string_view query) {
  UrlQueryItems items;
  // An empty query has no items, whereas an empty piece between two '&' counts as an item with an
  // empty name.
  if (query.empty()) return items;
  // Split before decoding, so %26 or %3D inside a name or value does not act as a separator.
  for (const std::string& item : split(query, "&")) {
    size_t eq = item.find('=');
    if (eq == std::string::npos) {
      items.emplace_back(decodedOrRaw(item), std::nullopt);
    } else {
      items.emplace_back(decodedOrRaw(std::string_view(item).substr(0, eq)),
                         decodedOrRaw(std::string_view(item).substr(eq + 1)));
    }
  }
  return items;
}

std::string encodeQueryItems(const UrlQueryItems& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += '&';
    out += percentEncode(items[i].first, UrlCharacterSet::Strict);
    if (items[i].second) out += '=' + percentEncode(*items[i].second, UrlCharacterSet::Strict);
  }
  return out;
}

std::optional<Url> parseUrl(std::string_view s) {
  if (!isValidUtf8(s)) return std::nullopt;
  for (unsigned char c : s) {
    if (forbidden(c)) return std::nullopt;
  }
  // Once this holds, decodedOrRaw falls back to the raw text for one reason, bytes that are not
  // UTF-8.
  if (!validEscapes(s)) return std::nullopt;

  Url url;
  // scheme ":" — letters first, then letters, digits, '+', '-', '.'.
  size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(static_cast<unsigned char>(s[0])))
    return std::nullopt;
  for (size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (!(isAlnum(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
  }
  url.scheme = std::string(s.substr(0, colon));
  std::string_view rest = s.substr(colon + 1);

  // The fragment is cut before the query, because a '?' after '#' belongs to the fragment; the
  // query goes before the authority, because it may hold '/', ':' or '@'.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.hasFragment = true;
    url.fragment = decodedOrRaw(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    url.hasQuery = true;
    url.query = std::string(rest.substr(q + 1));
    url.queryItems = decodeQueryItems(url.query);
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    url.hasAuthority = true;
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // The last '@' ends the user info, so an earlier one stays part of it.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      url.userInfo = std::string(authority.substr(0, at));
      authority.remove_prefix(at + 1);
    }
    // A port follows the last ':' that is outside an IPv6 literal's brackets.
    size_t portColon = authority.rfind(':');
    size_t bracket = authority.rfind(']');
    // In "[::1]" the last ':' is at 2 and ']' at 4, so there is no port; in "[::1]:80" the ':' at
    // 5 follows the bracket and starts one.
    if (portColon != std::string_view::npos && (bracket == std::string_view::npos || portColon > bracket)) {
      std::string_view port = authority.substr(portColon + 1);
      authority = authority.substr(0, portColon);
      if (!port.empty()) {
        // Five digits keep value at 99999 or less, so the int cannot overflow before the range
        // test.
        if (port.size() > 5) return std::nullopt;
        int value = 0;
        for (char c : port) {
          if (c < '0' || c > '9') return std::nullopt;
          value = value * 10 + (c - '0');
        }
        if (value > 65535) return std::nullopt;
        url.port = value;
      }
    }
    url.host = decodedOrRaw(authority);
  }
  url.path = decodedOrRaw(rest);
  return url;
}

std::string Url::string() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  bool authority = hasAuthority || !host.empty() || port || !userInfo.empty();
  if (authority) {
    out += "//";
    if (!userInfo.empty()) out += userInfo + "@";
    // ':' belongs to a host only inside an IPv6 literal; elsewhere it would read back as the port's mark.
    bool literal = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    out += encodeWith(host, literal ? kHostKeep : kNamedHostKeep);
    if (port) out += ":" + std::to_string(*port);
    // A path set by hand as "user/42" would otherwise run into the host or port.
    if (!path.empty() && path[0] != '/') out += '/';
  }
  std::string encodedPath = encodeWith(path, kPathKeep);
  // Without an authority a path must not start with "//", which would read back as one: its second '/' is
  // written escaped.
  if (!authority && encodedPath.starts_with("//")) encodedPath.replace(1, 1, "%2F");
  out += encodedPath;
  // The raw query wins over the items, so a parsed '+' or %2B is written as it came.
  if (!query.empty()) {
    out += "?" + query;
  } else if (!queryItems.empty()) {
    out += "?" + encodeQueryItems(queryItems);
  } else if (hasQuery) {
    out += "?";
  }
  if (hasFragment || !fragment.empty()) out += "#" + encodeWith(fragment, kFragmentKeep);
  return out;
}

}  // namespace foundation
