// Key-value coding over message send: getters and setters are sent, so a replaced accessor runs under KVC
// too.
//
// valueForKey looks for a method `key`, `isKey`, `_key`, then the object's stored `_key`, `key` (or a
// declared stored property), then sends valueForUndefinedKey:, whose default raises NSUnknownKeyException.
// setValueForKey sends `setKey:`, then sets the stored property, then sends setValue:forUndefinedKey:. A nil
// for a scalar (an accessor or property encoded 'q', 'B', 'd', ...) goes to setNilValueForKey:, whose default
// raises NSInvalidArgumentException. A dictionary value answers its entries (a missing one is nil); an array
// answers the key of each element. These functions throw objc::Exception, as KVC does on the phone: call them
// inside objc::guarded.
#pragma once

#include <optional>
#include <string_view>

#include "platform/objc/runtime.h"
#include "platform/objc/value.h"

namespace objc {

Value valueForKey(const Receiver& object, std::string_view key);
// valueForKey without the undefined-key exception: nothing when the key is undefined and the class keeps
// NSObject's valueForUndefinedKey: (a class that overrides it is asked, as valueForKey would). Probing many
// objects for an optional key this way costs no exception per miss.
std::optional<Value> valueForKeyIfDefined(const Receiver& object, std::string_view key);
void setValueForKey(const Receiver& object, std::string_view key, const Value& value);
// Dotted paths: "account.profile.name". A nil along the way answers nil (or sets nothing).
Value valueForKeyPath(const Receiver& object, std::string_view path);
void setValueForKeyPath(const Receiver& object, std::string_view path, const Value& value);

// The defaults of valueForUndefinedKey: / setValue:forUndefinedKey: (NSUnknownKeyException) and
// setNilValueForKey: (NSInvalidArgumentException).
[[noreturn]] void raiseUndefinedKey(const Value& object, std::string_view key, bool setting);
[[noreturn]] void raiseNilValueForKey(const Value& object, std::string_view key);

// True for the encodings of the scalars KVC boxes ('c', 'i', 's', 'l', 'q', their unsigned forms, 'f', 'd',
// 'B').
bool isScalarEncoding(std::string_view type);

}  // namespace objc
