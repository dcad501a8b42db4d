// Readers of a scenario's JSON values, for the parser and for the steps and sections beside it. Each answers
// the value when it is what the field takes and otherwise throws BadField naming the field's path
// ("host.friends[0].uid: expected an integer"); parseScenario turns that into the error it answers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

#include "platform/objc/value.h"

namespace cli {

struct BadField {
  std::string message;
};

[[noreturn]] void fail(const std::string& path, const std::string& what);
std::string inQuotes(std::string_view text);
// "path[index]"
std::string itemPath(const std::string& path, size_t index);

const objc::Dictionary& object(const objc::Value& v, const std::string& path);
const objc::Array& array(const objc::Value& v, const std::string& path);
std::string string(const objc::Value& v, const std::string& path);
// A JSON integer from `min` to `max`; a larger or smaller one is refused, never cut to fit.
int64_t integer(const objc::Value& v, const std::string& path,
                int64_t min = std::numeric_limits<int64_t>::min(),
                int64_t max = std::numeric_limits<int64_t>::max());
double number(const objc::Value& v, const std::string& path);
bool boolean(const objc::Value& v, const std::string& path);
// A local time "yyyy-MM-dd HH:mm:ss" of `zone`, as seconds since 1970.
double localTime(const objc::Value& v, const std::string& path, const std::string& zone);

// Refuses keys the reader does not know, so a misspelt field is not silently ignored.
void onlyKeys(const objc::Dictionary& d, const std::string& path,
              std::initializer_list<std::string_view> keys);
// The field's value; null for a field that is absent or null.
const objc::Value* field(const objc::Dictionary& d, std::string_view key);

}  // namespace cli
