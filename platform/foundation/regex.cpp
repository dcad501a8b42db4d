/*
 * Compiles a pattern once with ICU and runs it over UTF-16 copies of the UTF-8 input. make
 * converts, compiles and probes the pattern, then stores the result in a shared Impl that copies
 * of a Regex point to. The searching methods convert their subject and pass a callback to
 * forEachMatch, whose matcher walks the text until the callback answers false. Since ranges count
 * UTF-16 units, replace works on the UTF-16 copy and converts back at the end.
 */
#include "platform/foundation/regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <climits>

namespace foundation {

struct Regex::Impl {
  std::string pattern;
  // Compiled patterns are immutable and documented by ICU as safe to share between threads; matchers are not,
  // so each call makes its own.
  std::unique_ptr<icu::RegexPattern> compiled;
  size_t groupCount = 0;
};

namespace {

constexpr int kInvalidPatternCode = 2048;  // NSFormattingError, as NSRegularExpression reports a bad pattern

// An ICU view of UTF-16 text that stays owned by the caller.
icu::UnicodeString alias(const std::u16string& u) {
  // The leading false says the buffer need not be null-terminated. Nothing is copied, so `u` must
  // outlive the result, and its size must have passed tooLong or the int32_t cast would truncate
  // it.
  return icu::UnicodeString(false, u.data(), int32_t(u.size()));
}

bool tooLong(const std::u16string& u) {
  return u.size() > size_t(INT32_MAX);
}

}  // namespace

Result<Regex> Regex::make(std::string_view pattern, Options options) {
  std::u16string u = toUtf16(pattern);
  if (tooLong(u))
    return Error{"NSCocoaErrorDomain", kInvalidPatternCode, "regular expression pattern too long"};
  uint32_t flags = 0;
  if (options.caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
  if (options.anchorsMatchLines) flags |= UREGEX_MULTILINE;
  if (options.dotMatchesLineSeparators) flags |= UREGEX_DOTALL;
  UParseError parseError{};
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(alias(u), flags, parseError, status));
  if (U_FAILURE(status) || !compiled) {
    return Error{"NSCocoaErrorDomain", kInvalidPatternCode,
                 "invalid regular expression \"" + std::string(pattern) + "\" at offset " +
                     std::to_string(parseError.offset) + ": " + u_errorName(status)};
  }
  auto impl = std::make_shared<Impl>();
  impl->pattern = std::string(pattern);
  // The group count is read from a matcher, so one without input is made just for that and
  // dropped.
  std::unique_ptr<icu::RegexMatcher> probe(compiled->matcher(status));
  if (U_FAILURE(status) || !probe) {
    return Error{"NSCocoaErrorDomain", kInvalidPatternCode,
                 "cannot match with \"" + std::string(pattern) + "\""};
  }
  impl->groupCount = size_t(std::max(0, int(probe->groupCount())));
  impl->compiled = std::move(compiled);
  return Regex(std::move(impl));
}

const std::string& Regex::pattern() const {
  static const std::string none;
  return impl_ ? impl_->pattern : none;
}

size_t Regex::numberOfCaptureGroups() const {
  return impl_ ? impl_->groupCount : 0;
}

template <class F>
void Regex::forEachMatch(const std::u16string& u, F&& onMatch) const {
  // A default-constructed Regex has no impl_, so its callers see no match: an empty vector,
  // nullopt, zero, or the text unchanged by replace.
  if (!impl_ || tooLong(u)) return;
  // The matcher refers to this string instead of copying it, so `text` is declared first and
  // destroyed last.
  icu::UnicodeString text = alias(u);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(impl_->compiled->matcher(text, status));
  if (U_FAILURE(status) || !matcher) return;
  while (matcher->find(status) && U_SUCCESS(status)) {
    Match match;
    match.groups.reserve(impl_->groupCount + 1);
    // Group 0 is the whole match, hence `<=`: "(a)|(b)" has a count of 2 and yields three ranges.
    for (size_t g = 0; g <= impl_->groupCount; ++g) {
      int32_t start = matcher->start(int32_t(g), status);
      int32_t end = matcher->end(int32_t(g), status);
      if (U_FAILURE(status)) return;
      // ICU reports a start of -1 for a group that took no part in the match.
      match.groups.push_back(start < 0 ? Range{NotFound, 0} : Range{size_t(start), size_t(end - start)});
    }
    match.range = match.groups[0];
    if (!onMatch(match)) return;
  }
}

std::vector<Regex::Match> Regex::matches(std::string_view s) const {
  std::vector<Match> all;
  forEachMatch(toUtf16(s), [&](Match& m) {
    // Moving is fine because forEachMatch builds a fresh Match on each turn and does not use it
    // after the callback.
    all.push_back(std::move(m));
    return true;
  });
  return all;
}

std::optional<Regex::Match> Regex::firstMatch(std::string_view s) const {
  std::optional<Match> first;
  forEachMatch(toUtf16(s), [&](Match& m) {
    first = std::move(m);
    return false;
  });
  return first;
}

size_t Regex::numberOfMatches(std::string_view s) const {
  size_t n = 0;
  forEachMatch(toUtf16(s), [&](Match&) {
    ++n;
    return true;
  });
  return n;
}

std::string Regex::replace(std::string_view s, std::string_view templ) const {
  std::u16string t = toUtf16(templ);
  std::u16string u = toUtf16(s);
  std::u16string out;
  // The UTF-16 offset up to which `u` has already been copied or replaced.
  size_t copied = 0;
  forEachMatch(u, [&](Match& m) {
    out.append(u, copied, m.range.location - copied);
    for (size_t i = 0; i < t.size(); ++i) {
      char16_t c = t[i];
      // A backslash that ends the template has nothing to escape and is copied by the last branch.
      if (c == u'\\' && i + 1 < t.size()) {
        out += t[++i];
      } else if (c == u'$' && i + 1 < t.size() && t[i + 1] >= u'0' && t[i + 1] <= u'9') {
        // As many digits as still name an existing group (the first digit always counts).
        size_t g = size_t(t[++i] - u'0');
        while (i + 1 < t.size() && t[i + 1] >= u'0' && t[i + 1] <= u'9') {
          size_t wider = g * 10 + size_t(t[i + 1] - u'0');
          // With one group, "$12" stops here at g = 1, since 12 exceeds the count; the 2 is then
          // copied as plain text.
          if (wider > impl_->groupCount) break;
          g = wider;
          ++i;
        }
        if (g < m.groups.size() && m.groups[g].found())
          out.append(u, m.groups[g].location, m.groups[g].length);
      } else {
        out += c;
      }
    }
    copied = m.range.location + m.range.length;
    return true;
  });
  // Appends the text after the last match, or the whole string when nothing matched.
  out.append(u, copied, std::u16string::npos);
  return fromUtf16(out);
}

std::string Regex::group(std::string_view s, const Match& match, size_t i) {
  if (i >= match.groups.size() || !match.groups[i].found()) return {};
  return substring(s, match.groups[i]);
}

std::string Regex::escapePattern(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (char c : s) {
    switch (c) {
      case '\\':
      case '*':
      case '?':
      case '+':
      case '[':
      case ']':
      case '(':
      case ')':
      case '{':
      case '}':
      case '^':
      case '$':
      case '|':
      case '.':
      case '/':
      case '#':
      case '-':
        out += '\\';
        break;
      default:
        break;
    }
    out += c;
  }
  return out;
}

}  // namespace foundation
