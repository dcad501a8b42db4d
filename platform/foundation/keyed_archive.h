// Keyed archives in the NSKeyedArchiver format: a binary property list whose `$objects` table holds every
// archived object, referenced by UID, so that an archive written on the phone reads here and one written here
// reads there.
//
// Encoding takes nil, strings, numbers, bools, data, dates, arrays, dictionaries and objects that implement
// Codable. Decoding is always secure: every object's class must be in the set the caller allows, and classes
// other than the Foundation ones are built by the factories of a ClassRegistry (the stand-in for
// initWithCoder:). Damaged archives give an Error; depth is bounded and reference cycles are refused, so no
// input can crash or hang the decoder.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/objc/object.h"
#include "platform/objc/value.h"

namespace foundation {

class KeyedArchiver;
class KeyedUnarchiver;

// The class names a decode accepts: "NSArray", "NSDictionary", "NSString", "NSNumber", "NSData", "NSDate" and
// the names of registered classes. Names match exactly, except that a mutable Foundation class
// (NSMutableArray, ...) is accepted where its immutable class is listed.
using ClassSet = std::set<std::string, std::less<>>;

// Mix-in for objc::Object subclasses that can be archived (NSCoding's encoding half; the decoding half is the
// factory registered in a ClassRegistry).
class Codable {
 public:
  virtual ~Codable() = default;
  // `$classname` in the archive, e.g. "TalvoConfig".
  virtual std::string archiveClassName() const = 0;
  // `$classes`: the class and its superclasses, most derived first. Default {name, "NSObject"}.
  virtual std::vector<std::string> archiveClassHierarchy() const;
  virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};

// Maps archived class names to the factories that rebuild their objects (setClass:forClassName:). A factory
// reads the object's fields from the unarchiver it is given; a null result means the object refused to
// decode, which fails the whole unarchive. The Foundation classes are built in and never looked up here.
// Safe to use from several threads.
class ClassRegistry {
 public:
  using Factory = std::function<objc::ObjectRef(KeyedUnarchiver&)>;

  ClassRegistry() = default;
  // Resets the current registry to the default one if this is it.
  ~ClassRegistry();
  ClassRegistry(const ClassRegistry&) = delete;
  ClassRegistry& operator=(const ClassRegistry&) = delete;

  // The registry decoding uses when none is given: the installed one, or an internal default.
  static ClassRegistry& current();
  // Installs `registry` as the current one; null restores the default.
  static void setCurrent(ClassRegistry* registry);

  // Registers (or, with an empty factory, removes) the factory for `className`.
  void setClass(Factory factory, std::string_view forClassName);
  // The factory for `className`, or an empty one.
  Factory factoryFor(std::string_view className) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Factory, std::less<>> factories_;
};

// Writes one archive. archivedData() covers the usual case of a single root object; an archiver can also be
// filled key by key at the top level and then finished. The first failure (an unsupported value,
// failWithError) is kept and answered by finishEncoding(); calls after it do nothing.
class KeyedArchiver {
 public:
  KeyedArchiver();
  ~KeyedArchiver();
  KeyedArchiver(const KeyedArchiver&) = delete;
  KeyedArchiver& operator=(const KeyedArchiver&) = delete;

  // archivedDataWithRootObject:requiringSecureCoding: — the root is stored under "root".
  static Result<objc::Data> archivedData(const objc::Value& root);

  // Encodes `value` as an object reference (nil as UID 0). Equal strings share one entry and an object
  // encoded twice is written once. Blocks, geometry, nil inside a collection, objects that are not Codable, a
  // cycle of objects and unsigned integers above INT64_MAX are errors.
  void encodeObject(const objc::Value& value, std::string_view key);
  // Scalars are stored directly under their key, not as references.
  void encodeBool(bool value, std::string_view key);
  void encodeInteger(int64_t value, std::string_view key);
  void encodeDouble(double value, std::string_view key);

  // Fails the archive with `error` (the first failure wins).
  void failWithError(Error error);
  const std::optional<Error>& error() const;

  // The archive's bytes (a binary plist), or the first failure. Can be called once.
  Result<objc::Data> finishEncoding();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Reads one archive (unarchivedObjectOfClasses:fromData:error:). Inside a factory, the decode calls read the
// fields of the object being built. Once the decode has failed, every decode call answers nil / false / 0,
// and the unarchive answers the first failure.
class KeyedUnarchiver {
 public:
  ~KeyedUnarchiver();
  KeyedUnarchiver(const KeyedUnarchiver&) = delete;
  KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

  // Decodes the root object ("root" or "NSKeyedArchiveRootObjectKey") of a binary archive, refusing any
  // object whose class is not in `allowed`. Registered classes come from ClassRegistry::current(), or from
  // `registry`.
  static Result<objc::Value> unarchive(const objc::Data& data, const ClassSet& allowed);
  static Result<objc::Value> unarchive(const objc::Data& data, const ClassSet& allowed,
                                       const ClassRegistry& registry);

  // The object under `key`, nil when the key is missing or holds nil. An object (or a collection member)
  // whose class is not in `classes` fails the whole decode, as under Foundation's secure coding; so does a
  // value under `key` that is not an object reference.
  objc::Value decodeObjectOfClass(const ClassSet& classes, std::string_view key);
  // Scalars read any stored number or bool (a bool is 0 / 1, a real converts, clamped for integers); a
  // missing key answers false / 0. A value of another kind (a string, say) fails the decode.
  bool decodeBool(std::string_view key);
  int64_t decodeInteger(std::string_view key);
  double decodeDouble(std::string_view key);
  bool containsValueForKey(std::string_view key) const;

  // Fails the whole decode with `error` (the first failure wins).
  void failWithError(Error error);
  bool failed() const;

 private:
  struct State;
  explicit KeyedUnarchiver(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace foundation
