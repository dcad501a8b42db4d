/*
 * Supports the fuzz targets with a deep comparison, a capped description and an abort that prints
 * its reason. sameValue walks arrays and dictionaries recursively and passes pairs of numbers to
 * sameNumber, with the caller's tolerances carried down to every level.
 */
#include "fuzz/fuzz_support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

void fail(std::string_view what, const std::string& detail) {
  // A string_view need not end in a null byte, so its length is passed along with the pointer.
  std::fprintf(stderr, "fuzz check failed: %.*s\n%s\n", int(what.size()), what.data(), detail.c_str());
  std::abort();
}

namespace {

bool isInteger(const objc::Value& v) {
  return v.kind() == objc::Value::Kind::Int || v.kind() == objc::Value::Kind::UInt;
}

bool sameNumber(const objc::Value& a, const objc::Value& b, Numbers numbers) {
  // Under SameKind, 1 and 1.0 differ at this point; under ByValue they go on to be compared by
  // value.
  if (numbers == Numbers::SameKind && isInteger(a) != isInteger(b)) return false;
  if (isInteger(a) && isInteger(b)) return a == b;
  double x = *a.asDouble(), y = *b.asDouble();
  // NaN never equals itself, so without this line a NaN that was read back correctly would count
  // as changed.
  if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
  return a == b;
}

}  // namespace

bool sameValue(const objc::Value& a, const objc::Value& b, Numbers numbers, Dates dates) {
  // Has to come before the kind test, which would reject an Int against a UInt, or 1 against 1.0
  // under ByValue.
  if (a.isNumber() && b.isNumber()) return sameNumber(a, b, numbers);
  if (a.kind() != b.kind()) return false;
  if (const objc::Array* x = a.asArray()) {
    const objc::Array& y = *b.asArray();
    if (x->size() != y.size()) return false;
    for (size_t i = 0; i < x->size(); ++i) {
      if (!sameValue((*x)[i], y[i], numbers, dates)) return false;
    }
    return true;
  }
  if (const objc::Dictionary* x = a.asDictionary()) {
    const objc::Dictionary& y = *b.asDictionary();
    if (x->size() != y.size()) return false;
    // Walks both dictionaries in step, which relies on equal dictionaries iterating their keys in
    // the same order.
    for (auto i = x->begin(), j = y.begin(); i != x->end(); ++i, ++j) {
      if (i->first != j->first || !sameValue(i->second, j->second, numbers, dates)) return false;
    }
    return true;
  }
  if (auto x = a.asDate()) {
    double s = x->secondsSince1970, t = b.asDate()->secondsSince1970;
    // Floor goes to the second below, also before 1970: 10.9 becomes 10 and -0.5 becomes -1.
    if (dates == Dates::WholeSeconds) s = std::floor(s), t = std::floor(t);
    return s == t || (std::isnan(s) && std::isnan(t));
  }
  return a == b;
}

std::string show(const objc::Value& value) {
  std::string s = value.description();
  if (s.size() > 2000) s = s.substr(0, 2000) + "...";
  return s;
}

platform::Process& process() {
  static platform::Process p;  // ends with the run, taking its sandbox with it
  return p;
}

}  // namespace fuzz
