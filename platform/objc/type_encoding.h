// Reading Objective-C type encodings ("v@:", "B24@0:8@16", "@\"NSString\"",
// "{CGRect={CGPoint=dd}{CGSize=dd}}").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace objc {

// The types of an encoding in order: the return type, then self, _cmd and the arguments. Offsets and
// qualifiers are dropped. Nothing for a malformed encoding (an unclosed struct, a stray character).
std::optional<std::vector<std::string>> splitTypeEncoding(std::string_view encoding);

}  // namespace objc
