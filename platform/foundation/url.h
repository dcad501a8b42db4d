// URLs: percent-encoding with NSCharacterSet's URL sets, and a parsed URL in the manner of NSURLComponents.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace foundation {

// The characters left as they are; every other byte of the UTF-8 text becomes %XX (upper-case hex).
enum class UrlCharacterSet {
  URLQueryAllowed,     // alphanumerics and !$&'()*+,-./:;=?@_~ (a whole query)
  URLPathAllowed,      // alphanumerics and !$&'()*+,-./:=@_~ (a whole path)
  URLHostAllowed,      // alphanumerics and !$&'()*+,-.:;=[]_~
  URLFragmentAllowed,  // alphanumerics and !$&'()*+,-./:;=?@_~
  Strict,  // RFC 3986 unreserved only: alphanumerics and -._~ (one query name or value, one segment)
};
using Set = UrlCharacterSet;

std::string percentEncode(std::string_view s, UrlCharacterSet allowed);
// stringByRemovingPercentEncoding: nothing when an escape is not '%' and two hex digits, or when the decoded
// bytes are not UTF-8. '+' stays '+'.
std::optional<std::string> percentDecode(std::string_view s);

using UrlQueryItems = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A URL taken apart (scheme://userInfo@host:port/path?query#fragment).
//
// host, path and fragment are percent-decoded, as NSURLComponents answers them; query is the raw text after
// '?'; queryItems are its '&'-separated items split at the first '=' and decoded ('+' is not a space; an item
// without
// '=' has no value). string() writes host, path and fragment encoded again, and the query as `query` holds
// it; when `query` is empty it writes `queryItems` instead, each name and value encoded with the Strict set.
// So a parsed URL rebuilds as it came, and one built by hand sets queryItems and leaves query empty (clear
// `query` after changing the items of a parsed URL).
struct Url {
  std::string scheme;
  std::string host;
  std::optional<int> port;
  std::string path;
  std::string query;
  std::string fragment;
  UrlQueryItems queryItems;
  std::string userInfo;       // raw, as it stood before '@'
  bool hasAuthority = false;  // "//" was present even with an empty host ("file:///tmp")
  bool hasQuery = false;      // a '?' was present even with an empty query
  bool hasFragment = false;   // a '#' was present even with an empty fragment

  std::string string() const;
};

// Nothing when there is no scheme, a port is not a number up to 65535, an escape is invalid, or the text
// holds a space, a control character or one of "<>\^`{|}.
std::optional<Url> parseUrl(std::string_view s);

// Query items as a query string: names and values encoded with the Strict set, joined by '&'.
std::string encodeQueryItems(const UrlQueryItems& items);
UrlQueryItems decodeQueryItems(std::string_view query);

}  // namespace foundation
