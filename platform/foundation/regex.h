// Regex: NSRegularExpression over ICU's regular expressions (the engine NSRegularExpression itself uses).
//
// Patterns use ICU syntax, with Unicode \d, \s and \w. Every range is in UTF-16 code units of the searched
// string, as NSRange is. A Regex is immutable and cheap to copy; one may be used from several threads at once
// (each call runs its own matcher over the shared compiled pattern).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/ns_string.h"
#include "platform/foundation/result.h"

namespace foundation {

struct RegexOptions {
  bool caseInsensitive = false;           // NSRegularExpressionCaseInsensitive
  bool anchorsMatchLines = false;         // NSRegularExpressionAnchorsMatchLines: ^ and $ at every line
  bool dotMatchesLineSeparators = false;  // NSRegularExpressionDotMatchesLineSeparators
};

// One match (NSTextCheckingResult): groups[0] is the whole match, groups[i] capture group i; a group that did
// not take part in the match is {NotFound, 0}.
struct RegexMatch {
  Range range;
  std::vector<Range> groups;
  bool operator==(const RegexMatch&) const = default;
};

class Regex {
 public:
  using Options = RegexOptions;
  using Match = RegexMatch;

  // A pattern that does not compile is an Error in NSCocoaErrorDomain, code 2048, naming the offset.
  static Result<Regex> make(std::string_view pattern, Options options = {});
  // The empty regex: no pattern, no groups, matches nothing.
  Regex() = default;

  const std::string& pattern() const;
  size_t numberOfCaptureGroups() const;

  // Every non-overlapping match, left to right.
  std::vector<Match> matches(std::string_view s) const;
  std::optional<Match> firstMatch(std::string_view s) const;
  size_t numberOfMatches(std::string_view s) const;
  bool test(std::string_view s) const { return firstMatch(s).has_value(); }

  // stringByReplacingMatchesInString:withTemplate:. In the template, $n is capture group n (as many digits as
  // name an existing group; a group that does not exist or did not take part gives ""), \ makes the next
  // character literal, and anything else is copied.
  std::string replace(std::string_view s, std::string_view templ) const;

  // The text of group `i` of `match` in `s`; "" for a group that did not take part or does not exist.
  static std::string group(std::string_view s, const Match& match, size_t i);

  // escapedPatternForString:: `s` as a pattern that matches it literally.
  static std::string escapePattern(std::string_view s);

 private:
  struct Impl;
  explicit Regex(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  // Calls `onMatch` for each match, in order, until it answers false.
  template <class F>
  void forEachMatch(const std::u16string& u, F&& onMatch) const;

  std::shared_ptr<const Impl> impl_;
};

}  // namespace foundation
