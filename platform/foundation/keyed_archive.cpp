/*
 * Writes values and Codable objects as NSKeyedArchiver binary property lists and reads them back.
 * Both directions work on a table of entries that refer to one another by UID, where slot 0 stands
 * for nil. The archiver recurses from encode() into an object's encodeWithCoder, which calls back
 * into the same archiver; the unarchiver recurses from decodeRef() into a registered factory in
 * the same way. On both sides the top of `frames` decides which dictionary a keyed call uses, and
 * the first recorded error sticks and turns later encode and decode calls into no-ops.
 */
#include "platform/foundation/keyed_archive.h"

#include <plist/plist.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#include "platform/foundation/ns_string.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/plist_node.h"
#include "platform/objc/exception.h"

namespace foundation {
namespace {

// The codes separate the two directions: corrupt() is used for what goes wrong while reading an
// archive, invalid() for values or calls the archiver refuses.
constexpr const char* kErrorDomain = "NSCocoaErrorDomain";
constexpr int kCoderReadCorruptError = 4864;
constexpr int kCoderInvalidValueError = 4866;

// How deep objects may nest inside each other, when encoding and decoding alike. Real data nests a few
// levels; the bound keeps hostile archives from exhausting the stack.
constexpr int kMaxObjectDepth = 128;
// The property list under an archive. An archive itself is at most five levels deep ($objects, an object,
// its NS.objects, a UID), so anything deeper than 32 levels is not an archive; and its objects share one
// another only through UIDs, so its expanded tree stays close to the size of the file.
constexpr BinaryPlistLimits kArchivePlistLimits{
    .maxDepth = 31, .maxExpandedObjects = 0, .maxExpansionPerEntry = 2, .allowUids = true};

using PlistPtr = PlistNode;

Error corrupt(std::string message) {
  return Error{kErrorDomain, kCoderReadCorruptError, std::move(message)};
}
Error invalid(std::string message) {
  return Error{kErrorDomain, kCoderInvalidValueError, std::move(message)};
}

// Keys beginning with '$' are the archive's own; the archiver escapes user keys that begin with one.
std::string escapeKey(std::string_view key) {
  // A user key "$class" is stored as "$$class", so it cannot overwrite the entry naming the
  // object's class. Writing and lookup both pass through here and must keep doing so, or such keys
  // would no longer be found.
  std::string escaped;
  if (!key.empty() && key.front() == '$') escaped.push_back('$');
  escaped.append(key);
  return escaped;
}

// ---- Foundation classes

std::string_view immutableName(std::string_view name) {
  // Any other name is returned as it came, so the result may point into the caller's string and
  // must not outlive it.
  if (name == "NSMutableArray") return "NSArray";
  if (name == "NSMutableDictionary") return "NSDictionary";
  if (name == "NSMutableString") return "NSString";
  if (name == "NSMutableData") return "NSData";
  return name;
}

// Allowing an immutable class admits its mutable variant too, but not the reverse: {NSArray}
// accepts NSMutableArray, while {NSMutableArray} refuses NSArray.
bool isAllowed(const ClassSet& allowed, std::string_view name) {
  return allowed.contains(name) || allowed.contains(immutableName(name));
}

std::string describe(const ClassSet& classes) {
  std::string out = "{";
  for (const std::string& name : classes) {
    // The brace alone has size 1, so the separator is skipped before the first name: "{NSArray,
    // NSString}".
    if (out.size() > 1) out += ", ";
    out += name;
  }
  return out + "}";
}

// Copies by length rather than up to a NUL, so that textOf() can still see an embedded NUL and
// refuse it. Gives an empty string when the node has no characters.
std::string stringOf(plist_t node) {
  uint64_t length = 0;
  const char* chars = plist_get_string_ptr(node, &length);
  return chars ? std::string(chars, length) : std::string();
}

// A string node's text when it is text the archiver could write: valid UTF-8 without NUL.
std::optional<std::string> textOf(plist_t node) {
  std::string s = stringOf(node);
  if (!isValidUtf8(s) || s.find('\0') != std::string::npos) return std::nullopt;
  return s;
}

// Accepts null and answers false, which lets callers test the result of a lookup for presence and
// type in one step.
bool isType(plist_t node, plist_type type) {
  return node && plist_get_node_type(node) == type;
}

uint64_t uidOf(plist_t node) {
  uint64_t uid = 0;
  plist_get_uid_val(node, &uid);
  return uid;
}

// Looks a user key up in an object's dictionary; a key with a NUL byte cannot be stored and is never present.
plist_t lookup(plist_t dict, std::string_view key) {
  // The key is handed to libplist as a C string, so a NUL inside it would cut it short and could
  // match a different, shorter key.
  if (!dict || key.find('\0') != std::string_view::npos) return nullptr;
  return plist_dict_get_item(dict, escapeKey(key).c_str());
}

// Integers are stored as their 64-bit two's complement.
uint64_t uintOf(plist_t node) {
  uint64_t v = 0;
  plist_get_uint_val(node, &v);
  return v;
}

double realOf(plist_t node) {
  double d = 0;
  plist_get_real_val(node, &d);
  return d;
}

// Converts as NaN to 0, out of range to the nearest limit, and otherwise by dropping the fraction,
// so 2.9 gives 2 and 1e19 gives INT64_MAX. The tests must come first, since casting a double that
// does not fit an int64_t is undefined. The upper literal rounds to 2^63 as a double, which is why
// the comparison includes equality.
int64_t clampToInt64(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

ClassRegistry& defaultRegistry() {
  static ClassRegistry registry;
  return registry;
}
// Null means that no registry has been set and the default one applies.
std::atomic<ClassRegistry*> currentRegistry{nullptr};

}  // namespace

// ---- Codable, ClassRegistry

std::vector<std::string> Codable::archiveClassHierarchy() const {
  return {archiveClassName(), "NSObject"};
}

ClassRegistry::~ClassRegistry() {
  // Clears the global pointer if it still refers to this registry, so that current() does not
  // return a destroyed object; a different registry set in the meantime stays. The local copy is
  // needed because a failed exchange writes the value it found into its first argument.
  ClassRegistry* self = this;
  currentRegistry.compare_exchange_strong(self, nullptr);
}

ClassRegistry& ClassRegistry::current() {
  // The pointer is loaded once, so the test and the dereference see the same registry even if
  // setCurrent() runs in between.
  ClassRegistry* registry = currentRegistry.load();
  return registry ? *registry : defaultRegistry();
}

// Keeps a bare pointer and takes no ownership; null brings back the default registry.
void ClassRegistry::setCurrent(ClassRegistry* registry) {
  currentRegistry.store(registry);
}

// Registers or replaces the factory for a class name. An empty factory removes the entry instead,
// and does nothing when there is none.
void ClassRegistry::setClass(Factory factory, std::string_view forClassName) {
  std::lock_guard lock(mutex_);
  if (factory) {
    factories_.insert_or_assign(std::string(forClassName), std::move(factory));
  } else if (auto it = factories_.find(forClassName); it != factories_.end()) {
    factories_.erase(it);
  }
}

ClassRegistry::Factory ClassRegistry::factoryFor(std::string_view className) const {
  // The factory is returned as a copy, so it runs after the lock is released. A factory that
  // decodes nested objects comes back here on the same thread, which would block if the lock were
  // still held.
  std::lock_guard lock(mutex_);
  auto it = factories_.find(className);
  return it == factories_.end() ? Factory() : it->second;
}

// ---- KeyedArchiver

struct KeyedArchiver::State {
  // Slot 0 is filled before anything else, so UID 0 can mean nil throughout, and the first real
  // object gets UID 1.
  explicit State(KeyedArchiver& owner) : owner(owner) { objects.push_back(plist_new_string("$null")); }
  ~State() {
    // Frees the nodes that were not handed over. Slots are null when they were only reserved, or
    // when finishEncoding() has moved their node into the final tree.
    for (plist_t object : objects) {
      if (object) plist_free(object);
    }
  }

  KeyedArchiver& owner;
  // The $objects table by UID; a slot stays null while its object is being encoded.
  std::vector<plist_t> objects;
  PlistPtr top{plist_new_dict()};
  // Dictionaries of the objects whose encodeWithCoder is running; the innermost receives the encode calls.
  std::vector<plist_t> frames;
  // UIDs of strings and class entries already written, so that equal ones share a single entry.
  std::map<std::string, uint64_t, std::less<>> strings;
  std::map<std::string, uint64_t, std::less<>> classes;
  // UIDs of fully encoded objects, by address. A second reference to the same object yields the
  // same UID, which keeps shared objects shared in the archive.
  std::map<const objc::Object*, uint64_t> objectUids;
  // Objects whose encodeWithCoder has not returned yet; meeting one of them again means a cycle.
  std::set<const objc::Object*> inProgress;
  std::vector<objc::ObjectRef> retained;  // keeps encoded objects alive, so their addresses stay unique
  std::optional<Error> error;
  bool finished = false;
  int depth = 0;

  void fail(Error e) {
    // Keeps the first error, since later ones tend to be its consequences as the callers unwind.
    if (!error) error = std::move(e);
  }
  // With no object being encoded, keyed calls go to the archive's $top dictionary.
  plist_t target() { return frames.empty() ? top.get() : frames.back(); }

  uint64_t add(plist_t node) {
    objects.push_back(node);
    return objects.size() - 1;
  }
  // Takes a UID before the content is encoded, so a container comes before its members in the
  // table. Its slot is filled at the end, by index, because `objects` may reallocate as members
  // are added.
  uint64_t reserve() { return add(nullptr); }

  // Whether encode calls still take effect; records the misuse of encoding after finishEncoding().
  bool accepting() {
    if (finished) fail(invalid("the archive is already finished"));
    return !error;
  }

  // Stores `node` (taking it) under the escaped `key` of the current object.
  void store(std::string_view key, plist_t node) {
    // Ownership is taken before any check, so the early returns free the node. On success
    // release() hands it to the dictionary.
    PlistPtr owned(node);
    if (!accepting()) return;
    if (key.find('\0') != std::string_view::npos) return fail(invalid("an archive key cannot contain NUL"));
    plist_dict_set_item(target(), escapeKey(key).c_str(), owned.release());
  }

  std::optional<uint64_t> encodeString(const std::string& s) {
    // NUL is refused because plist_new_string() takes a C string and would silently drop what
    // follows.
    if (s.find('\0') != std::string::npos) {
      fail(invalid("cannot archive a string containing NUL"));
      return std::nullopt;
    }
    if (!isValidUtf8(s)) {
      fail(invalid("cannot archive a string that is not valid UTF-8"));
      return std::nullopt;
    }
    // Equal strings share one entry, whether used as dictionary keys or as values: {"a": "a"}
    // refers to the same UID twice.
    if (auto it = strings.find(s); it != strings.end()) return it->second;
    const uint64_t uid = add(plist_new_string(s.c_str()));
    strings.emplace(s, uid);
    return uid;
  }

  // Returns the UID of the entry describing a class, creating it on first use. Entries are found
  // by name alone, so the hierarchy given first for a name is the one written. The class itself
  // must head the list, so name "A" with {"NSObject"} is stored as A, NSObject.
  uint64_t classUid(const std::string& name, std::vector<std::string> hierarchy) {
    if (auto it = classes.find(name); it != classes.end()) return it->second;
    if (hierarchy.empty() || hierarchy.front() != name) hierarchy.insert(hierarchy.begin(), name);
    plist_t entry = plist_new_dict();
    plist_dict_set_item(entry, "$classname", plist_new_string(name.c_str()));
    plist_t list = plist_new_array();
    for (const std::string& cls : hierarchy) plist_array_append_item(list, plist_new_string(cls.c_str()));
    plist_dict_set_item(entry, "$classes", list);
    const uint64_t uid = add(entry);
    classes.emplace(name, uid);
    return uid;
  }

  // A collection's member: nil has no place in an NSArray or NSDictionary.
  std::optional<uint64_t> encodeMember(const objc::Value& value) {
    if (value.isNil()) {
      fail(invalid("cannot archive nil inside a collection"));
      return std::nullopt;
    }
    return encode(value);
  }

  std::optional<uint64_t> encodeArray(const objc::Array& array) {
    // Archiving ["x", "x"] as the root fills the table like this: 0 is $null, 1 is reserved here,
    // 2 is the string, 3 the class entry. NS.objects then holds UID 2 twice, and slot 1 receives
    // the finished dictionary.
    const uint64_t uid = reserve();
    PlistPtr entry(plist_new_dict());
    PlistPtr members(plist_new_array());
    for (const objc::Value& item : array) {
      auto ref = encodeMember(item);
      // An early return leaves the reserved slot null. That does no harm, because the error is set
      // and finishEncoding() then stops before it reads the table.
      if (!ref) return std::nullopt;
      plist_array_append_item(members.get(), plist_new_uid(*ref));
    }
    plist_dict_set_item(entry.get(), "NS.objects", members.release());
    plist_dict_set_item(entry.get(), "$class", plist_new_uid(classUid("NSArray", {"NSArray", "NSObject"})));
    objects[uid] = entry.release();
    return uid;
  }

  std::optional<uint64_t> encodeDictionary(const objc::Dictionary& dict) {
    const uint64_t uid = reserve();
    PlistPtr entry(plist_new_dict());
    // The two lists run in parallel: the key at index i belongs to the member at index i. Both
    // UIDs are obtained before either is appended, so the lists stay the same length.
    PlistPtr keys(plist_new_array());
    PlistPtr members(plist_new_array());
    for (const auto& [key, item] : dict) {
      auto keyRef = encodeString(key);
      if (!keyRef) return std::nullopt;
      auto ref = encodeMember(item);
      if (!ref) return std::nullopt;
      plist_array_append_item(keys.get(), plist_new_uid(*keyRef));
      plist_array_append_item(members.get(), plist_new_uid(*ref));
    }
    plist_dict_set_item(entry.get(), "NS.keys", keys.release());
    plist_dict_set_item(entry.get(), "NS.objects", members.release());
    plist_dict_set_item(entry.get(), "$class",
                        plist_new_uid(classUid("NSDictionary", {"NSDictionary", "NSObject"})));
    objects[uid] = entry.release();
    return uid;
  }

  std::optional<uint64_t> encodeCodable(const objc::ObjectRef& object) {
    const auto* codable = dynamic_cast<const Codable*>(object.get());
    if (!codable) {
      fail(invalid("cannot archive " + object->description() + ": it does not implement Codable"));
      return std::nullopt;
    }
    // Looked up before the cycle check: an object gets here once it is complete, so a repeated
    // reference is plain sharing and not an error.
    if (auto it = objectUids.find(object.get()); it != objectUids.end()) return it->second;
    std::string name;
    std::vector<std::string> hierarchy;
    // The class name and hierarchy come from the object's own code, which may throw. Termination
    // is passed on, while anything else becomes an archive error.
    try {
      name = codable->archiveClassName();
      hierarchy = codable->archiveClassHierarchy();
    } catch (const objc::Termination&) {
      throw;
    } catch (...) {
      fail(invalid("cannot archive " + object->description() + ": its class name is unavailable"));
      return std::nullopt;
    }
    if (name.empty() || name.find('\0') != std::string::npos || !isValidUtf8(name)) {
      fail(invalid("cannot archive an object with an invalid class name"));
      return std::nullopt;
    }
    // The object has no finished entry to refer to yet, so a reference back to it, directly or
    // through others, is refused instead of recursing without end.
    if (inProgress.contains(object.get())) {
      fail(invalid("cannot archive a cycle of objects (through class '" + name + "')"));
      return std::nullopt;
    }
    const uint64_t uid = reserve();
    PlistPtr entry(plist_new_dict());
    retained.push_back(object);
    inProgress.insert(object.get());
    // From here until the pop, the keyed calls made by encodeWithCoder store into this object's
    // dictionary. `frames` holds a plain pointer; `entry` keeps the ownership.
    frames.push_back(entry.get());
    try {
      codable->encodeWithCoder(owner);
    } catch (const objc::Termination&) {
      throw;
    } catch (const std::exception& e) {
      fail(invalid("encoding an object of class '" + name + "' threw: " + e.what()));
    } catch (...) {
      fail(invalid("encoding an object of class '" + name + "' threw"));
    }
    frames.pop_back();
    inProgress.erase(object.get());
    // The object reports trouble through the archiver rather than a return value, so the error is
    // checked after the call. On failure `entry` frees the partial dictionary.
    if (error) return std::nullopt;
    // Added after the object's own keys, which cannot clash with it because escapeKey() turns a
    // user's "$class" into "$$class".
    plist_dict_set_item(entry.get(), "$class", plist_new_uid(classUid(name, std::move(hierarchy))));
    objects[uid] = entry.release();
    objectUids.emplace(object.get(), uid);
    return uid;
  }

  // Turns a value into a table entry and returns its UID, or nullopt once an error is set. Strings
  // and objects may return an existing UID; numbers, bools, data and dates get a new entry each
  // time.
  std::optional<uint64_t> encode(const objc::Value& value) {
    if (error) return std::nullopt;
    using Kind = objc::Value::Kind;
    switch (value.kind()) {
      case Kind::Nil:
        // Slot 0 holds $null, so nil needs no entry of its own. Inside arrays and dictionaries
        // encodeMember() refuses nil before it gets here.
        return 0;
      case Kind::Bool:
        return add(plist_new_bool(*value.asBool()));
      case Kind::Int:
        // libplist writes the integer's two's complement, which readers take as signed.
        return add(plist_new_uint(static_cast<uint64_t>(*value.asInt())));
      case Kind::UInt:
        // Stored integers are read back as signed, so a larger value would return negative:
        // UINT64_MAX would become -1.
        if (!value.asInt()) {
          fail(invalid("cannot archive an unsigned integer above INT64_MAX"));
          return std::nullopt;
        }
        return add(plist_new_uint(*value.asUInt()));
      case Kind::Double:
        return add(plist_new_real(*value.asDouble()));
      case Kind::String:
        return encodeString(*value.asString());
      case Kind::Data: {
        const objc::Data& data = *value.asData();
        return add(plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
      }
      case Kind::Date: {
        if (!value.asDate()->isStorable()) {
          fail(invalid("cannot archive a date outside the years 1 to 9999"));
          return std::nullopt;
        }
        plist_t entry = plist_new_dict();
        plist_dict_set_item(entry, "NS.time", plist_new_real(value.asDate()->sinceReferenceDate()));
        plist_dict_set_item(entry, "$class", plist_new_uid(classUid("NSDate", {"NSDate", "NSObject"})));
        return add(entry);
      }
      case Kind::Array:
      case Kind::Dictionary:
      case Kind::Object: {
        // Counts containers and objects open at this moment, not the total: 128 may be nested and
        // the 129th is refused. Scalars and strings do not count, as they do not recurse.
        if (depth >= kMaxObjectDepth) {
          fail(invalid("cannot archive objects nested more than " + std::to_string(kMaxObjectDepth) +
                       " deep"));
          return std::nullopt;
        }
        ++depth;
        std::optional<uint64_t> uid = value.kind() == Kind::Array ? encodeArray(*value.asArray())
                                      : value.kind() == Kind::Dictionary
                                          ? encodeDictionary(*value.asDictionary())
                                          : encodeCodable(value.asObject());
        --depth;
        return uid;
      }
      default:
        fail(invalid(std::string("cannot archive a value of kind ") + objc::kindName(value.kind())));
        return std::nullopt;
    }
  }
};

KeyedArchiver::KeyedArchiver() : s_(std::make_unique<State>(*this)) {}
KeyedArchiver::~KeyedArchiver() = default;

// The value is stored under "root", the key that unarchive() looks up first. An error from
// encodeObject() is kept in the state and returned by finishEncoding().
Result<objc::Data> KeyedArchiver::archivedData(const objc::Value& root) {
  KeyedArchiver archiver;
  archiver.encodeObject(root, "root");
  return archiver.finishEncoding();
}

void KeyedArchiver::encodeObject(const objc::Value& value, std::string_view key) {
  // Checked before encoding, not just in store(), so that nothing is added to the table after the
  // archive is finished.
  if (!s_->accepting()) return;
  // The key is stored after the value is encoded. By then any nested object has left `frames`, so
  // the reference lands in the dictionary of the object making this call.
  if (auto uid = s_->encode(value)) s_->store(key, plist_new_uid(*uid));
}

void KeyedArchiver::encodeBool(bool value, std::string_view key) {
  s_->store(key, plist_new_bool(value));
}

void KeyedArchiver::encodeInteger(int64_t value, std::string_view key) {
  // Negative numbers wrap around, -1 becoming 2^64 - 1, and decodeInteger() casts them back.
  s_->store(key, plist_new_uint(static_cast<uint64_t>(value)));
}

void KeyedArchiver::encodeDouble(double value, std::string_view key) {
  s_->store(key, plist_new_real(value));
}

// Lets encodeWithCoder reject its own data. The whole archive fails, not just the current object,
// and an earlier error is kept.
void KeyedArchiver::failWithError(Error error) {
  s_->fail(std::move(error));
}

const std::optional<Error>& KeyedArchiver::error() const {
  return s_->error;
}

// Assembles the final tree and serialises it. Nodes move from the state into that tree, so this
// can run once; a second call returns an error.
Result<objc::Data> KeyedArchiver::finishEncoding() {
  if (s_->finished) return invalid("the archive is already finished");
  // Reached when an object calls this from its own encodeWithCoder. The error is recorded so that
  // the encoding under way fails as well.
  if (!s_->frames.empty()) {
    s_->fail(invalid("the archive cannot be finished while an object is being encoded"));
    return *s_->error;
  }
  s_->finished = true;
  // Must come before the table is copied, since a failed encode can leave reserved slots null.
  if (s_->error) return *s_->error;
  PlistPtr root(plist_new_dict());
  plist_dict_set_item(root.get(), "$version", plist_new_uint(100000));
  plist_dict_set_item(root.get(), "$archiver", plist_new_string("NSKeyedArchiver"));
  // The tree takes over $top, and in the loop below the table's nodes. Each slot is cleared after
  // the move, otherwise the state's destructor would free the node a second time.
  plist_dict_set_item(root.get(), "$top", s_->top.release());
  plist_t objects = plist_new_array();
  for (plist_t& object : s_->objects) {
    plist_array_append_item(objects, object);
    object = nullptr;
  }
  plist_dict_set_item(root.get(), "$objects", objects);
  // libplist allocates the buffer, so the bytes are copied out and the buffer is given back with
  // plist_to_bin_free().
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(root.get(), &bytes, &length);
  if (!bytes) return invalid("the archive could not be written as a property list");
  objc::Data data(reinterpret_cast<const uint8_t*>(bytes), reinterpret_cast<const uint8_t*>(bytes) + length);
  plist_to_bin_free(bytes);
  return data;
}

// ---- KeyedUnarchiver

struct KeyedUnarchiver::State {
  // A decoded entry and the classes it contains (itself and, for a collection, its members), so that an entry
  // reached again under another set of allowed classes is checked again.
  struct Entry {
    objc::Value value;
    // Null for the nil entry and set for the others. The set is shared, so copying an entry does
    // not copy the names.
    std::shared_ptr<const std::set<std::string, std::less<>>> classes;
  };

  // Owns the parsed tree. `top`, `objects` and the pointers in `frames` point into it and are not
  // freed separately.
  PlistPtr root;
  plist_t top = nullptr;
  plist_t objects = nullptr;
  uint32_t count = 0;
  const ClassRegistry* registry = nullptr;
  std::vector<std::optional<Entry>> decoded;  // by UID
  // Marks entries being decoded, to detect cycles. A finished entry is found in `decoded` instead.
  std::vector<uint8_t> inProgress;            // by UID
  // Dictionaries of the objects whose factories are running; the innermost answers the decode calls.
  std::vector<plist_t> frames;
  std::optional<Error> error;
  int depth = 0;

  void fail(Error e) {
    if (!error) error = std::move(e);
  }
  // Records the error and returns nullopt, so a decoder can fail with a single return statement.
  std::nullopt_t failed(std::string message) {
    fail(corrupt(std::move(message)));
    return std::nullopt;
  }
  // With no factory running, keyed calls read the archive's $top dictionary.
  plist_t current() const { return frames.empty() ? top : frames.back(); }

  static std::shared_ptr<const std::set<std::string, std::less<>>> only(std::string_view name) {
    return std::make_shared<const std::set<std::string, std::less<>>>(
        std::set<std::string, std::less<>>{std::string(name)});
  }

  bool check(const ClassSet& allowed, std::string_view name, std::string_view key) {
    if (isAllowed(allowed, name)) return true;
    fail(corrupt("value for key '" + std::string(key) + "' was of unexpected class '" + std::string(name) +
                 "'; allowed classes are " + describe(allowed)));
    return false;
  }

  // The entry `uid` refers to, decoded under `allowed`; nullopt once the decode has failed.
  std::optional<Entry> decodeRef(uint64_t uid, const ClassSet& allowed, std::string_view key,
                                 KeyedUnarchiver& self) {
    if (error) return std::nullopt;
    // Nil passes under any set of allowed classes. Its class set is null, so callers must rule nil
    // out before they read it, as decodeMember() does.
    if (uid == 0) return Entry{objc::Value(), nullptr};
    if (uid >= count) return failed("UID " + std::to_string(uid) + " is outside the archive's objects");
    // Decoded entries are reused, which keeps shared objects shared. An array holding an NSDate
    // that was accepted under {NSArray, NSDate} is still refused when reached again under
    // {NSArray}, because the names of its members are checked too.
    if (const auto& done = decoded[uid]) {
      for (const std::string& name : *done->classes) {
        if (!check(allowed, name, key)) return std::nullopt;
      }
      return done;
    }
    // The entry is still being built further up the call chain, so there is no value to return and
    // following the reference would not end.
    if (inProgress[uid]) return failed("the archive's objects refer to each other in a cycle");
    if (depth >= kMaxObjectDepth) return failed("the archive's objects are nested too deeply");
    inProgress[uid] = 1;
    ++depth;
    std::optional<Entry> entry =
        decodeEntry(plist_array_get_item(objects, static_cast<uint32_t>(uid)), uid, allowed, key, self);
    // Undone on failure as well as success, so the counter and the mark describe just the calls
    // now running.
    --depth;
    inProgress[uid] = 0;
    // An error may have been recorded deeper down, so the result is dropped and not cached.
    if (error) return std::nullopt;
    decoded[uid] = entry;
    return entry;
  }

  // Finishes an entry that has no members: checks its class, then wraps the value with that one
  // name.
  std::optional<Entry> plain(std::string_view name, objc::Value value, const ClassSet& allowed,
                             std::string_view key) {
    if (!check(allowed, name, key)) return std::nullopt;
    return Entry{std::move(value), only(name)};
  }

  std::optional<Entry> decodeEntry(plist_t node, uint64_t uid, const ClassSet& allowed, std::string_view key,
                                   KeyedUnarchiver& self) {
    // Scalars stand in the table as bare nodes, and the class they are checked against follows
    // from the node type. Dictionaries carry their class in $class. A bare UID or array is not
    // something an archive keeps here and is refused.
    switch (plist_get_node_type(node)) {
      case PLIST_STRING: {
        std::optional<std::string> text = textOf(node);
        if (!text) return failed("object " + std::to_string(uid) + " of the archive is not valid UTF-8 text");
        return plain("NSString", objc::Value(std::move(*text)), allowed, key);
      }
      case PLIST_UINT:
        // The stored bits are taken as signed, the reverse of the cast made when encoding.
        return plain("NSNumber", objc::Value(static_cast<int64_t>(uintOf(node))), allowed, key);
      case PLIST_REAL:
        return plain("NSNumber", objc::Value(realOf(node)), allowed, key);
      case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return plain("NSNumber", objc::Value(v != 0), allowed, key);
      }
      case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        auto* begin = reinterpret_cast<const uint8_t*>(bytes);
        return plain("NSData", objc::Value(bytes ? objc::Data(begin, begin + length) : objc::Data()), allowed,
                     key);
      }
      case PLIST_DATE: {
        std::optional<objc::Date> date = plistDate(node);
        if (!date || !date->isStorable())
          return failed("object " + std::to_string(uid) + " of the archive is a date out of range");
        return plain("NSDate", objc::Value(*date), allowed, key);
      }
      case PLIST_DICT:
        return decodeObject(node, uid, allowed, key, self);
      default:
        return failed("object " + std::to_string(uid) + " of the archive is not an object");
    }
  }

  // The object's `$classname`, or nullopt (with the error set) when `$class` does not refer to a class entry.
  std::optional<std::string> className(plist_t node, uint64_t uid) {
    plist_t ref = plist_dict_get_item(node, "$class");
    const std::string which = "object " + std::to_string(uid);
    if (!isType(ref, PLIST_UID)) return failed(which + " of the archive has no class");
    // The reference is range-checked before the cast to 32 bits below; otherwise a UID of 2^32 + 1
    // would be cut down to 1 and name the wrong entry.
    const uint64_t cls = uidOf(ref);
    if (cls >= count) return failed("the class of " + which + " is outside the archive's objects");
    if (cls == 0) return failed("the class of " + which + " is not a class entry");
    plist_t entry = plist_array_get_item(objects, static_cast<uint32_t>(cls));
    plist_t name = isType(entry, PLIST_DICT) ? plist_dict_get_item(entry, "$classname") : nullptr;
    if (!isType(name, PLIST_STRING)) return failed("the class of " + which + " is not a class entry");
    // The hierarchy is optional and its type alone is checked. The allowed classes are compared
    // with $classname, so a superclass listed here does not admit an object.
    plist_t hierarchy = plist_dict_get_item(entry, "$classes");
    if (hierarchy && !isType(hierarchy, PLIST_ARRAY))
      return failed("the class of " + which + " is not a class entry");
    return stringOf(name);
  }

  // The UIDs of an NS.keys / NS.objects array.
  std::optional<std::vector<uint64_t>> uidList(plist_t node, const char* field, uint64_t uid) {
    plist_t list = plist_dict_get_item(node, field);
    const std::string where = std::string(field) + " of object " + std::to_string(uid);
    // A missing field fails here too, because isType() is false for null. An empty array is fine
    // and gives an empty list.
    if (!isType(list, PLIST_ARRAY)) return failed(where + " is not an array");
    std::vector<uint64_t> uids;
    const uint32_t size = plist_array_get_size(list);
    uids.reserve(size);
    for (uint32_t i = 0; i < size; ++i) {
      plist_t item = plist_array_get_item(list, i);
      if (!isType(item, PLIST_UID)) return failed(where + " holds a value that is not a UID");
      uids.push_back(uidOf(item));
    }
    return uids;
  }

  // A member of a collection under `allowed`; nil is not a member.
  std::optional<Entry> decodeMember(uint64_t uid, const ClassSet& allowed, const char* field,
                                    KeyedUnarchiver& self) {
    std::optional<Entry> member = decodeRef(uid, allowed, field, self);
    // A collection cannot hold nil, the same rule encodeMember() applies when writing. Past this
    // point the member's class set is known to be non-null.
    if (member && member->value.isNil()) return failed(std::string(field) + " of a collection holds nil");
    return member;
  }

  // The inline (or referenced) payload of NSMutableString, NSMutableData and NSDate.
  plist_t payload(plist_t node, const char* field) {
    plist_t item = plist_dict_get_item(node, field);
    if (isType(item, PLIST_UID)) {
      const uint64_t ref = uidOf(item);
      // A UID of 0 or one past the table gives null, just as an absent field does.
      item = ref > 0 && ref < count ? plist_array_get_item(objects, static_cast<uint32_t>(ref)) : nullptr;
    }
    return item;
  }

  std::optional<Entry> decodeObject(plist_t node, uint64_t uid, const ClassSet& allowed, std::string_view key,
                                    KeyedUnarchiver& self) {
    std::optional<std::string> name = className(node, uid);
    if (!name) return std::nullopt;
    // The class is checked before any content is read or a factory runs, so a class outside
    // `allowed` is never constructed.
    if (!check(allowed, *name, key)) return std::nullopt;
    // Mutable variants are decoded by the same branches as their immutable classes, while the
    // class set keeps the name found in the archive. The view may point into `name`, which lives
    // until the end of this call.
    const std::string_view base = immutableName(*name);
    const std::string which = "the " + *name + " at object " + std::to_string(uid);

    if (base == "NSArray") {
      auto uids = uidList(node, "NS.objects", uid);
      if (!uids) return std::nullopt;
      objc::Array array;
      array.reserve(uids->size());
      // Collects the collection's own name and the names of all its members. Nested collections
      // contribute their full sets, so the set covers the whole depth.
      auto classes = std::set<std::string, std::less<>>{*name};
      for (uint64_t member : *uids) {
        auto item = decodeMember(member, allowed, "NS.objects", self);
        if (!item) return std::nullopt;
        classes.insert(item->classes->begin(), item->classes->end());
        array.push_back(std::move(item->value));
      }
      return Entry{objc::Value(std::move(array)),
                   std::make_shared<const decltype(classes)>(std::move(classes))};
    }
    if (base == "NSDictionary") {
      auto keys = uidList(node, "NS.keys", uid);
      if (!keys) return std::nullopt;
      auto values = uidList(node, "NS.objects", uid);
      if (!values) return std::nullopt;
      // The lists are matched by index, so the loop below relies on equal lengths.
      if (keys->size() != values->size()) return failed(which + " does not have as many keys as values");
      objc::Dictionary dict;
      auto classes = std::set<std::string, std::less<>>{*name};
      for (size_t i = 0; i < keys->size(); ++i) {
        // Keys pass the same class check as values, so a dictionary with plain string keys needs
        // NSString in `allowed`, even if its values are all numbers.
        auto k = decodeMember((*keys)[i], allowed, "NS.keys", self);
        if (!k) return std::nullopt;
        if (!k->value.asString()) return failed(which + " has a key that is not a string");
        auto v = decodeMember((*values)[i], allowed, "NS.objects", self);
        if (!v) return std::nullopt;
        classes.insert(k->classes->begin(), k->classes->end());
        classes.insert(v->classes->begin(), v->classes->end());
        // A repeated key keeps its last value.
        dict.insert_or_assign(*k->value.asString(), std::move(v->value));
      }
      return Entry{objc::Value(std::move(dict)),
                   std::make_shared<const decltype(classes)>(std::move(classes))};
    }
    if (base == "NSString") {
      plist_t text = payload(node, "NS.string");
      if (!isType(text, PLIST_STRING)) return failed(which + " has no NS.string");
      std::optional<std::string> chars = textOf(text);
      if (!chars) return failed(which + " has an NS.string that is not valid UTF-8 text");
      return Entry{objc::Value(std::move(*chars)), only(*name)};
    }
    if (base == "NSData") {
      plist_t bytes = payload(node, "NS.data");
      if (!isType(bytes, PLIST_DATA)) return failed(which + " has no NS.data");
      uint64_t length = 0;
      const char* ptr = plist_get_data_ptr(bytes, &length);
      auto* begin = reinterpret_cast<const uint8_t*>(ptr);
      return Entry{objc::Value(ptr ? objc::Data(begin, begin + length) : objc::Data()), only(*name)};
    }
    if (base == "NSDate") {
      plist_t time = payload(node, "NS.time");
      double seconds = 0;  // a missing NS.time is the reference date, as NSDate decodes it
      if (isType(time, PLIST_REAL)) {
        seconds = realOf(time);
      } else if (isType(time, PLIST_UINT)) {
        // A whole number of seconds may be stored as an integer. It goes through int64_t so that
        // dates before the reference date stay negative.
        seconds = static_cast<double>(static_cast<int64_t>(uintOf(time)));
      } else if (time) {
        return failed(which + " has an NS.time that is not a number");
      }
      objc::Date date = objc::Date::fromReferenceDate(seconds);
      if (!date.isStorable()) return failed(which + " has an NS.time out of range (years 1 to 9999)");
      return Entry{objc::Value(date), only(*name)};
    }

    // Names without a built-in branch need a factory. The lookup comes after the class check, so
    // being allowed and being registered are separate conditions and both must hold.
    ClassRegistry::Factory factory = registry->factoryFor(*name);
    if (!factory) return failed("cannot decode object of class '" + *name + "': the class is not registered");
    objc::ObjectRef object;
    // While the factory runs, its decode calls read from this object's dictionary. Nested objects
    // push their own and pop it before control comes back.
    frames.push_back(node);
    try {
      object = factory(self);
    } catch (const objc::Termination&) {
      throw;
    } catch (const std::exception& e) {
      fail(corrupt("decoding an object of class '" + *name + "' threw: " + e.what()));
    } catch (...) {
      fail(corrupt("decoding an object of class '" + *name + "' threw"));
    }
    frames.pop_back();
    // A decode call inside the factory can fail without the factory noticing, since it just
    // returns nil or 0. The object it built is then discarded.
    if (error) return std::nullopt;
    if (!object) return failed("the object of class '" + *name + "' refused to decode");
    // Records the object's class alone. What it holds inside was checked against the classes its
    // factory passed to decodeObjectOfClass().
    return Entry{objc::Value(std::move(object)), only(*name)};
  }

  // The stored number or bool under `key` (following a UID to its entry); null when missing or after a
  // failure.
  plist_t scalar(std::string_view key, const char* what) {
    if (error) return nullptr;
    plist_t node = lookup(current(), key);
    if (!node) return nullptr;
    if (isType(node, PLIST_UID)) {
      const uint64_t uid = uidOf(node);
      // A reference to slot 0 is nil and reads as a missing value, without an error.
      if (uid == 0) return nullptr;
      if (uid >= count) {
        fail(corrupt("UID " + std::to_string(uid) + " is outside the archive's objects"));
        return nullptr;
      }
      node = plist_array_get_item(objects, static_cast<uint32_t>(uid));
    }
    // Any of the three types is accepted and the caller converts it. `what` serves just to word
    // the error.
    if (isType(node, PLIST_UINT) || isType(node, PLIST_REAL) || isType(node, PLIST_BOOLEAN)) return node;
    fail(corrupt("value for key '" + std::string(key) + "' is not " + what));
    return nullptr;
  }
};

KeyedUnarchiver::KeyedUnarchiver(std::unique_ptr<State> state) : s_(std::move(state)) {}
KeyedUnarchiver::~KeyedUnarchiver() = default;

// Uses the registry that is current at the time of the call.
Result<objc::Value> KeyedUnarchiver::unarchive(const objc::Data& data, const ClassSet& allowed) {
  return unarchive(data, allowed, ClassRegistry::current());
}

Result<objc::Value> KeyedUnarchiver::unarchive(const objc::Data& data, const ClassSet& allowed,
                                               const ClassRegistry& registry) {
  // libplist takes the length as 32 bits, so a larger size would be cut off by the cast below.
  if (data.size() > std::numeric_limits<uint32_t>::max()) return corrupt("the archive is too large");
  // The raw bytes are checked against the limits before libplist builds a tree from them, so depth
  // and expansion are bounded before that work is done.
  if (Status shape = checkBinaryPlistStructure(data, kArchivePlistLimits); !shape) {
    return corrupt("the archive's " + shape.error().message);
  }
  plist_t parsed = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(data.data()), static_cast<uint32_t>(data.size()), &parsed);
  auto state = std::make_unique<State>();
  // The state takes ownership at once, so each early return below frees the tree.
  state->root.reset(parsed);
  if (!isType(parsed, PLIST_DICT)) return corrupt("the archive is not a property list dictionary");
  plist_t archiver = plist_dict_get_item(parsed, "$archiver");
  if (!isType(archiver, PLIST_STRING) || stringOf(archiver) != "NSKeyedArchiver") {
    return corrupt("the data is not a keyed archive ($archiver is not NSKeyedArchiver)");
  }
  plist_t version = plist_dict_get_item(parsed, "$version");
  // The version may be absent, and its value is not compared with anything.
  if (version && !isType(version, PLIST_UINT)) return corrupt("the archive's $version is not an integer");
  state->top = plist_dict_get_item(parsed, "$top");
  if (!isType(state->top, PLIST_DICT)) return corrupt("the archive has no $top dictionary");
  state->objects = plist_dict_get_item(parsed, "$objects");
  if (!isType(state->objects, PLIST_ARRAY) || plist_array_get_size(state->objects) == 0) {
    return corrupt("the archive has no $objects array");
  }
  plist_t rootRef = plist_dict_get_item(state->top, "root");
  // The second name is tried when "root" is absent, so archives that store their root object under
  // it can be read as well.
  if (!rootRef) rootRef = plist_dict_get_item(state->top, "NSKeyedArchiveRootObjectKey");
  if (!rootRef) return corrupt("the archive has no root object");
  if (!isType(rootRef, PLIST_UID)) return corrupt("the archive's root is not an object reference");

  state->count = plist_array_get_size(state->objects);
  // Both tables get their full size here and are indexed by UID without growing, which is why a
  // UID is compared with `count` before it is used.
  state->decoded.resize(state->count);
  state->inProgress.resize(state->count);
  state->registry = &registry;
  KeyedUnarchiver unarchiver(std::move(state));
  State& s = *unarchiver.s_;
  std::optional<State::Entry> root = s.decodeRef(uidOf(rootRef), allowed, "root", unarchiver);
  // Checked before `root` is read: decodeRef() returns nullopt only with an error set, so past
  // this line the entry exists.
  if (s.error) return *s.error;
  return root->value;
}

// A missing key gives nil without an error, so a factory can treat the field as optional. A value
// that is present but not a reference, or of a class outside `classes`, fails the whole decode.
objc::Value KeyedUnarchiver::decodeObjectOfClass(const ClassSet& classes, std::string_view key) {
  if (s_->error) return {};
  plist_t node = lookup(s_->current(), key);
  if (!node) return {};
  if (!isType(node, PLIST_UID)) {
    s_->fail(corrupt("value for key '" + std::string(key) + "' is not an object reference"));
    return {};
  }
  std::optional<State::Entry> entry = s_->decodeRef(uidOf(node), classes, key, *this);
  return entry ? entry->value : objc::Value();
}

// A number counts as true when it is not zero, so 0.5 and -1 are true. A missing key gives false;
// containsValueForKey() tells the two apart.
bool KeyedUnarchiver::decodeBool(std::string_view key) {
  plist_t node = s_->scalar(key, "a bool");
  if (!node) return false;
  if (isType(node, PLIST_BOOLEAN)) return plist_bool_val_is_true(node) != 0;
  if (isType(node, PLIST_REAL)) return realOf(node) != 0;
  return uintOf(node) != 0;
}

int64_t KeyedUnarchiver::decodeInteger(std::string_view key) {
  plist_t node = s_->scalar(key, "an integer");
  if (!node) return 0;
  if (isType(node, PLIST_BOOLEAN)) return plist_bool_val_is_true(node) ? 1 : 0;
  if (isType(node, PLIST_REAL)) return clampToInt64(realOf(node));
  return static_cast<int64_t>(uintOf(node));
}

double KeyedUnarchiver::decodeDouble(std::string_view key) {
  plist_t node = s_->scalar(key, "a number");
  if (!node) return 0;
  if (isType(node, PLIST_BOOLEAN)) return plist_bool_val_is_true(node) ? 1 : 0;
  if (isType(node, PLIST_REAL)) return realOf(node);
  // Cast to signed first, so a stored -1 becomes -1.0 and not about 1.8e19.
  return static_cast<double>(static_cast<int64_t>(uintOf(node)));
}

// Tells whether the key is present, not whether it holds something: a key stored with nil refers
// to UID 0 and still answers true. Unlike the decode calls, it keeps answering after a failure.
bool KeyedUnarchiver::containsValueForKey(std::string_view key) const {
  return lookup(s_->current(), key) != nullptr;
}

// Lets a factory reject the data it has read. The error ends the whole decode, and unarchive()
// returns it unless an earlier one was recorded.
void KeyedUnarchiver::failWithError(Error error) {
  s_->fail(std::move(error));
}

// The decode calls return nil, false or 0 after an error, so a factory can ask here whether such a
// value is real.
bool KeyedUnarchiver::failed() const {
  return s_->error.has_value();
}

}  // namespace foundation
