/*
 * Checks the keyed archiver and unarchiver against each other and against property lists put
 * together by hand. Input comes by three routes: values encoded and read straight back, trees
 * built entry by entry through archiveOf(), and good archives that are edited or corrupted before
 * decoding. The fixture owns a ClassRegistry that knows TestProfile, and its archive() and
 * unarchive() helpers carry a Value to bytes and back through it. Several tests swap the
 * registered factory for a lambda, which lets them look at the unarchiver from inside a running
 * decode. Most of the larger tests are tables of named cases, and the name is printed with a
 * failure.
 */
#include "platform/foundation/keyed_archive.h"

#include <gtest/gtest.h>

#include <plist/plist.h>
#include <algorithm>
#include <cmath>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/foundation/bytes_testing.h"
#include "platform/foundation/plist_builder_testing.h"

namespace foundation {
namespace {

using objc::Value;

// ---- libplist helpers

using namespace foundation::testing;

// An archive around `objects` (the "$null" entry first is added here) with `top` as its $top.
objc::Data archiveOf(std::vector<plist_t> objects, plist_t top) {
  // "$null" has to sit at index 0 because UID 0 means nil. The caller's entries therefore count
  // from 1: objects[0] is reached with uid(1), objects[1] with uid(2).
  plist_t list = array({str("$null")});
  // Appending hands the node over to the list, so a node passed to archiveOf() must not be freed
  // or put in a second tree afterwards.
  for (plist_t object : objects) plist_array_append_item(list, object);
  Plist root(dict({{"$version", plist_new_uint(100000)},
                   {"$archiver", str("NSKeyedArchiver")},
                   {"$top", top},
                   {"$objects", list}}));
  return toBinary(root.get());
}

// A node that is not a UID leaves `v` at 0, which is also the UID of nil. A test that has to tell
// the two apart checks the node type first.
uint64_t uidAt(plist_t node) {
  uint64_t v = 0;
  plist_get_uid_val(node, &v);
  return v;
}

// libplist allocates the returned text, so it is copied into a std::string and then freed here. A
// node of another type leaves the pointer null and gives an empty string, and free() accepts null.
std::string stringAt(plist_t node) {
  char* s = nullptr;
  plist_get_string_val(node, &s);
  std::string out = s ? s : "";
  free(s);
  return out;
}

// ---- A registered test class

class TestProfile : public objc::Object, public Codable {
 public:
  TestProfile(std::string name, bool enabled, int64_t count)
      : name(std::move(name)), enabled(enabled), count(count) {}

  std::string archiveClassName() const override { return "TestProfile"; }
  void encodeWithCoder(KeyedArchiver& coder) const override {
    coder.encodeObject(name, "name");
    coder.encodeBool(enabled, "enabled");
    coder.encodeInteger(count, "count");
    // The key is left out altogether when there is no buddy, so decode() can test for its
    // presence. The name, by contrast, is written even when empty.
    if (buddy) coder.encodeObject(Value(buddy), "buddy");
  }

  // initWithCoder: refuses a profile without a name.
  static objc::ObjectRef decode(KeyedUnarchiver& coder) {
    // A missing name, and one refused for its class, both come back as nil, so asString() is null
    // in either case and the null result makes the unarchive fail.
    Value name = coder.decodeObjectOfClass({"NSString"}, "name");
    if (!name.asString()) return nullptr;
    // The two scalar reads may run in either order, as C++ does not fix the order of function
    // arguments. That is harmless because fields are looked up by key and not by position.
    auto profile = std::make_shared<TestProfile>(*name.asString(), coder.decodeBool("enabled"),
                                                 coder.decodeInteger("count"));
    // The class set covers only the reference being read. The buddy's own name is a string, yet
    // NSString need not be listed here, because the nested decode() call reads that name with its
    // own set.
    if (coder.containsValueForKey("buddy"))
      profile->buddy = coder.decodeObjectOfClass({"TestProfile"}, "buddy").asObject();
    return profile;
  }

  std::string name;
  bool enabled;
  int64_t count;
  // A strong reference. Two profiles that are each other's buddy would keep one another alive, and
  // the archiver would refuse them as a cycle.
  objc::ObjectRef buddy;
};

// An object as a Value.
template <class T>
Value obj(std::shared_ptr<T> object) {
  return Value(objc::ObjectRef(std::move(object)));
}

// Gives null when the value holds no object or an object of another class. The pointer is
// borrowed, so the Value it came from has to outlive it.
const TestProfile* profileAt(const Value& v) {
  return dynamic_cast<const TestProfile*>(v.asObject().get());
}

const ClassSet kFoundation = {"NSArray", "NSDictionary", "NSString", "NSNumber", "NSData", "NSDate"};
// NSString is left out on purpose of the array's view: profile names still decode, since
// TestProfile::decode asks for NSString itself, but a bare string in the array is refused.
const ClassSet kProfiles = {"NSArray", "TestProfile"};

// GoogleTest builds a new fixture object for each test, so a test may register other factories,
// even for "TestProfile", without affecting the next one.
class KeyedArchiveTest : public ::testing::Test {
 protected:
  KeyedArchiveTest() { registry.setClass(&TestProfile::decode, "TestProfile"); }

  // Hands over the fixture's registry explicitly, which keeps these tests independent of whatever
  // ClassRegistry::current() returns.
  Result<Value> unarchive(const objc::Data& data, const ClassSet& allowed = kProfiles) {
    return KeyedUnarchiver::unarchive(data, allowed, registry);
  }
  objc::Data archive(const Value& root) {
    Result<objc::Data> data = KeyedArchiver::archivedData(root);
    // EXPECT is used because ASSERT returns without a value and so cannot appear in a function
    // that returns Data. The streamed message is evaluated only on failure, so error() is not
    // called on a good result.
    EXPECT_TRUE(data.ok()) << data.error().message;
    return data.ok() ? *data : objc::Data();
  }

  ClassRegistry registry;
};

// ---- Round trips

TEST_F(KeyedArchiveTest, ArrayOfRegisteredObjectsRoundTrips) {
  auto first = std::make_shared<TestProfile>("小明", true, -42);
  auto second = std::make_shared<TestProfile>("Bob", false, std::numeric_limits<int64_t>::max());
  // Gives `first` a third path, through another object's field as well as through two array slots,
  // so the identity checks below cover both kinds of reference.
  second->buddy = first;

  Result<Value> back = unarchive(archive(Value::array({obj(first), obj(second), obj(first)})));
  ASSERT_TRUE(back.ok()) << back.error().message;
  ASSERT_EQ(back->count(), 3u);
  const TestProfile* a = profileAt(back->at(0));
  const TestProfile* b = profileAt(back->at(1));
  // These two stop the test on failure, because the lines after them dereference the pointers.
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->name, "小明");
  EXPECT_TRUE(a->enabled);
  EXPECT_EQ(a->count, -42);
  EXPECT_EQ(b->name, "Bob");
  EXPECT_FALSE(b->enabled);
  EXPECT_EQ(b->count, std::numeric_limits<int64_t>::max());
  // One object archived three times comes back as one object.
  EXPECT_EQ(back->at(0).asObject(), back->at(2).asObject());
  EXPECT_EQ(b->buddy, back->at(0).asObject());
}

TEST_F(KeyedArchiveTest, FoundationValuesRoundTrip) {
  // The large unsigned value, 2^62, still fits in an int64_t, which is the archiver's limit. The
  // strings include multi-byte text, and the nested case mixes bools with numbers inside
  // collections.
  const struct {
    const char* name;
    Value value;
  } cases[] = {
      {"nil", Value()},
      {"string", Value("晚安 {date}")},
      {"empty string", Value("")},
      {"negative integer", Value(int64_t{-7})},
      {"large unsigned", Value(uint64_t{1} << 62)},
      {"double", Value(2.5)},
      {"true", Value(true)},
      {"false", Value(false)},
      {"data", Value(objc::Data{0, 1, 0xFF})},
      {"date", Value(objc::Date{1767225600.5})},
      {"empty array", Value(objc::Array{})},
      {"nested", Value({{"list", Value::array({1, "two", 3.0, false})}, {"map", Value({{"k", "v"}})}})},
  };
  for (const auto& c : cases) {
    Result<Value> back = unarchive(archive(c.value), kFoundation);
    ASSERT_TRUE(back.ok()) << c.name << ": " << back.error().message;
    EXPECT_EQ(*back, c.value) << c.name;
    // The kind is compared separately so that a bool coming back as the number 1 or 0 is caught
    // even if == were to treat the two as equal.
    EXPECT_EQ(back->kind() == Value::Kind::Bool, c.value.kind() == Value::Kind::Bool) << c.name;
  }
}

TEST_F(KeyedArchiveTest, KeysBeginningWithDollarDoNotClashWithTheArchivesOwn) {
  struct Odd : objc::Object, Codable {
    std::string archiveClassName() const override { return "Odd"; }
    // Both keys are names the format uses itself: "$class" holds an object's class reference and
    // "$classname" the name in a class entry. Written unchanged, the first would overwrite the
    // reference needed to decode the object.
    void encodeWithCoder(KeyedArchiver& coder) const override {
      coder.encodeObject("not a class", "$class");
      coder.encodeInteger(5, "$classname");
    }
  };
  // The factory does the checking. Returning null on a mismatch fails the whole unarchive, so the
  // test needs only back.ok() afterwards, and a plain Object will do as the result.
  registry.setClass(
      [](KeyedUnarchiver& coder) -> objc::ObjectRef {
        if (coder.decodeObjectOfClass({"NSString"}, "$class") != Value("not a class")) return nullptr;
        if (coder.decodeInteger("$classname") != 5) return nullptr;
        return std::make_shared<objc::Object>();
      },
      "Odd");
  Result<Value> back = unarchive(archive(obj(std::make_shared<Odd>())), {"Odd"});
  EXPECT_TRUE(back.ok()) << back.error().message;
}

// ---- Encoding errors

struct Looped : objc::Object, Codable {
  std::string archiveClassName() const override { return "Looped"; }
  void encodeWithCoder(KeyedArchiver& coder) const override {
    coder.encodeObject(Value(next.lock()), "next");
  }
  // Weak, because the test points the object at itself and a strong link would never let it be
  // freed. lock() succeeds during encoding since the test still holds `looped`.
  objc::WeakRef next;
};

TEST_F(KeyedArchiveTest, UnarchivableValuesFailTheArchive) {
  auto looped = std::make_shared<Looped>();
  looped->next = objc::ObjectRef(looped);
  Value deep = Value::array({1});
  // The innermost array plus 300 wrappings makes 301 nested arrays, and the array added around
  // each case makes 302.
  for (int i = 0; i < 300; ++i) deep = Value::array({deep});

  // "a\0b" is given with its length, 3, as it would otherwise end at the NUL. In "\xC3\x28" the
  // first byte announces a two-byte UTF-8 sequence, but 0x28 is not a continuation byte.
  const struct {
    const char* name;
    Value value;
  } cases[] = {
      {"block", Value(objc::Block([](const objc::Array&) { return Value(); }))},
      {"rect", Value(objc::Rect{{0, 0}, {1, 1}})},
      {"plain object", obj(std::make_shared<objc::Object>())},
      {"nil in an array", Value(objc::Array{Value("a"), Value()})},
      {"nil in a dictionary", Value({{"k", Value()}})},
      {"unsigned above INT64_MAX", Value(std::numeric_limits<uint64_t>::max())},
      {"string with NUL", Value(std::string("a\0b", 3))},
      {"invalid UTF-8", Value(std::string("\xC3\x28"))},
      {"cycle of objects", obj(looped)},
      {"nesting too deep", deep},
  };
  for (const auto& c : cases) {
    // The bad value follows a good one inside an array, so the failure arises partway through
    // encoding and has to travel out from a nested value to the result.
    Result<objc::Data> data = KeyedArchiver::archivedData(Value::array({"ok", c.value}));
    ASSERT_FALSE(data.ok()) << c.name;
    EXPECT_EQ(data.error().domain, "NSCocoaErrorDomain") << c.name;
    EXPECT_FALSE(data.error().message.empty()) << c.name;
  }
}

// A Codable whose encodeWithCoder is the given function.
struct Scripted : objc::Object, Codable {
  explicit Scripted(std::function<void(KeyedArchiver&)> script) : script(std::move(script)) {}
  std::string archiveClassName() const override { return "Scripted"; }
  void encodeWithCoder(KeyedArchiver& coder) const override { script(coder); }
  std::function<void(KeyedArchiver&)> script;
};

TEST_F(KeyedArchiveTest, FailuresInsideEncodeWithCoderFailTheArchive) {
  // The expected domain shows whose error survived. Only the first script supplies its own, and
  // its later encodeInteger() must not replace it; an exception, an early finishEncoding() and a
  // bad key are reported under the archiver's domain.
  const struct {
    const char* name;
    std::function<void(KeyedArchiver&)> script;
    const char* domain;
  } cases[] = {
      {"failWithError",
       [](KeyedArchiver& coder) {
         coder.failWithError({"TestDomain", 7, "no"});
         coder.encodeInteger(1, "after");
       },
       "TestDomain"},
      {"throws", [](KeyedArchiver&) { throw std::runtime_error("boom"); }, "NSCocoaErrorDomain"},
      {"finishes its own archive", [](KeyedArchiver& coder) { (void)coder.finishEncoding(); },
       "NSCocoaErrorDomain"},
      {"key with NUL", [](KeyedArchiver& coder) { coder.encodeBool(true, std::string_view("a\0b", 3)); },
       "NSCocoaErrorDomain"},
  };
  for (const auto& c : cases) {
    Result<objc::Data> data = KeyedArchiver::archivedData(obj(std::make_shared<Scripted>(c.script)));
    ASSERT_FALSE(data.ok()) << c.name;
    EXPECT_EQ(data.error().domain, c.domain) << c.name;
  }
}

// ---- The archive's layout

TEST_F(KeyedArchiveTest, ArchiveHasTheKeyedArchiverLayout) {
  auto a = std::make_shared<TestProfile>("same", true, 3);
  auto b = std::make_shared<TestProfile>("same", false, 4);
  // The archive is parsed with libplist and not with KeyedUnarchiver, so a mistake made the same
  // way in both encoder and decoder would still show.
  Plist root = fromBinary(archive(Value::array({obj(a), obj(b), Value("same")})));
  ASSERT_TRUE(root);

  EXPECT_EQ(stringAt(plist_dict_get_item(root.get(), "$archiver")), "NSKeyedArchiver");
  uint64_t version = 0;
  plist_get_uint_val(plist_dict_get_item(root.get(), "$version"), &version);
  EXPECT_EQ(version, 100000u);
  plist_t objects = plist_dict_get_item(root.get(), "$objects");
  ASSERT_EQ(plist_get_node_type(objects), PLIST_ARRAY);
  EXPECT_EQ(stringAt(plist_array_get_item(objects, 0)), "$null");
  // Follows a reference into `$objects`. A node of the wrong type is reported, after which uidAt()
  // gives 0 and the lookup lands on "$null".
  auto entry = [&](plist_t ref) {
    EXPECT_EQ(plist_get_node_type(ref), PLIST_UID);
    return plist_array_get_item(objects, static_cast<uint32_t>(uidAt(ref)));
  };

  // The path is `$top`, then "root", then the UID's entry in `$objects`. The array is itself such
  // an entry, a dictionary with its members under "NS.objects".
  plist_t rootArray = entry(plist_dict_get_item(plist_dict_get_item(root.get(), "$top"), "root"));
  ASSERT_EQ(plist_get_node_type(rootArray), PLIST_DICT);
  EXPECT_EQ(stringAt(plist_dict_get_item(entry(plist_dict_get_item(rootArray, "$class")), "$classname")),
            "NSArray");
  plist_t members = plist_dict_get_item(rootArray, "NS.objects");
  ASSERT_EQ(plist_array_get_size(members), 3u);

  plist_t first = entry(plist_array_get_item(members, 0));
  plist_t second = entry(plist_array_get_item(members, 1));
  // Scalars sit in the object's own dictionary; objects are references.
  EXPECT_EQ(plist_get_node_type(plist_dict_get_item(first, "enabled")), PLIST_BOOLEAN);
  EXPECT_EQ(plist_get_node_type(plist_dict_get_item(first, "count")), PLIST_UINT);
  EXPECT_EQ(plist_get_node_type(plist_dict_get_item(first, "name")), PLIST_UID);
  // Both profiles share one class entry and one "same" string, which the array's third member shares too.
  EXPECT_EQ(uidAt(plist_dict_get_item(first, "$class")), uidAt(plist_dict_get_item(second, "$class")));
  EXPECT_EQ(uidAt(plist_dict_get_item(first, "name")), uidAt(plist_dict_get_item(second, "name")));
  // Sharing goes by the string's content and not by where it occurs: two object fields and one
  // collection member all carry the same UID.
  EXPECT_EQ(uidAt(plist_dict_get_item(first, "name")), uidAt(plist_array_get_item(members, 2)));

  plist_t cls = entry(plist_dict_get_item(first, "$class"));
  EXPECT_EQ(stringAt(plist_dict_get_item(cls, "$classname")), "TestProfile");
  plist_t classes = plist_dict_get_item(cls, "$classes");
  // TestProfile does not override archiveClassHierarchy(), so the default of its own name followed
  // by NSObject is expected.
  ASSERT_EQ(plist_array_get_size(classes), 2u);
  EXPECT_EQ(stringAt(plist_array_get_item(classes, 0)), "TestProfile");
  EXPECT_EQ(stringAt(plist_array_get_item(classes, 1)), "NSObject");
}

TEST_F(KeyedArchiveTest, NilIsWrittenAsUidZero) {
  Plist root = fromBinary(archive(Value()));
  plist_t ref = plist_dict_get_item(plist_dict_get_item(root.get(), "$top"), "root");
  // The type check must come before the value check, because uidAt() also gives 0 for a node that
  // is not a UID.
  ASSERT_EQ(plist_get_node_type(ref), PLIST_UID);
  EXPECT_EQ(uidAt(ref), 0u);
}

// ---- Secure decoding

TEST_F(KeyedArchiveTest, ClassesOutsideTheAllowedSetAreRefused) {
  auto profile = std::make_shared<TestProfile>("x", true, 1);
  // A container and its contents are checked separately: listing TestProfile does not admit the
  // NSArray around it, nor the reverse. In the last case the profile's name and the second member
  // are both "x" and share one entry, so the check has to be made for each reference, even to an
  // object that is already decoded.
  const struct {
    const char* name;
    Value root;
    ClassSet allowed;
    const char* refusedClass;
  } cases[] = {
      {"registered class not listed", Value::array({obj(profile)}), {"NSArray"}, "TestProfile"},
      {"collection not listed", Value::array({obj(profile)}), {"TestProfile"}, "NSArray"},
      {"member of a collection", Value::array({"s"}), {"NSArray"}, "NSString"},
      {"dictionary key", Value({{"k", 1}}), {"NSDictionary", "NSNumber"}, "NSString"},
      // The string is decoded inside the profile (NSString allowed) before the array meets it again.
      {"shared entry met again", Value::array({obj(profile), "x"}), kProfiles, "NSString"},
  };
  for (const auto& c : cases) {
    Result<Value> back = unarchive(archive(c.root), c.allowed);
    ASSERT_FALSE(back.ok()) << c.name;
    EXPECT_NE(back.error().message.find(c.refusedClass), std::string::npos)
        << c.name << ": " << back.error().message;
  }
}

TEST_F(KeyedArchiveTest, WrongClassInsideAnObjectFailsTheWholeDecode) {
  // Replaces TestProfile's normal factory and returns a valid object despite the refused field.
  // The decode must fail all the same, which shows that the unarchiver keeps the failure whatever
  // the factory returns.
  registry.setClass(
      [](KeyedUnarchiver& coder) -> objc::ObjectRef {
        Value v = coder.decodeObjectOfClass({"NSNumber"}, "name");  // the name is a string
        EXPECT_TRUE(v.isNil());
        EXPECT_TRUE(coder.failed());
        // The archive holds 9 for this key, so a 0 here can only mean that reading has stopped.
        EXPECT_EQ(coder.decodeInteger("count"), 0);  // nothing more is read once failed
        return std::make_shared<objc::Object>();
      },
      "TestProfile");
  Result<Value> back = unarchive(archive(obj(std::make_shared<TestProfile>("x", true, 9))), {"TestProfile"});
  ASSERT_FALSE(back.ok());
  EXPECT_NE(back.error().message.find("NSString"), std::string::npos) << back.error().message;
}

TEST_F(KeyedArchiveTest, ClassesThatCannotBeBuiltFailTheDecode) {
  // The bytes are made once and are valid, so the cases below differ only in the factory that
  // meets them.
  const objc::Data data = archive(obj(std::make_shared<TestProfile>("x", true, 1)));
  const struct {
    const char* name;
    ClassRegistry::Factory factory;
    const char* message;
  } cases[] = {
      {"not registered", nullptr, "TestProfile"},
      {"factory refuses", [](KeyedUnarchiver&) { return objc::ObjectRef(); }, "refused"},
      {"factory throws", [](KeyedUnarchiver&) -> objc::ObjectRef { throw std::runtime_error("boom"); },
       "boom"},
      {"factory fails",
       [](KeyedUnarchiver& coder) {
         coder.failWithError({"TestDomain", 3, "bad field"});
         return std::make_shared<objc::Object>();
       },
       "bad field"},
  };
  for (const auto& c : cases) {
    ClassRegistry local;
    // An empty factory removes the entry, so the first case leaves the registry without
    // TestProfile. The last case returns a real object after failWithError(), and its message must
    // still win.
    local.setClass(c.factory, "TestProfile");
    Result<Value> back = KeyedUnarchiver::unarchive(data, {"TestProfile"}, local);
    ASSERT_FALSE(back.ok()) << c.name;
    EXPECT_NE(back.error().message.find(c.message), std::string::npos)
        << c.name << ": " << back.error().message;
  }
}

TEST_F(KeyedArchiveTest, CurrentRegistryIsUsedAndResetWhenDestroyed) {
  const objc::Data data = archive(obj(std::make_shared<TestProfile>("x", true, 1)));
  {
    ClassRegistry installed;
    installed.setClass(&TestProfile::decode, "TestProfile");
    ClassRegistry::setCurrent(&installed);
    EXPECT_EQ(&ClassRegistry::current(), &installed);
    // The overload without a registry argument is the one that consults current(), so this
    // succeeds only because `installed` is in place.
    EXPECT_TRUE(KeyedUnarchiver::unarchive(data, {"TestProfile"}).ok());
  }
  // `installed` has just been destroyed while it was current. Its destructor must have switched
  // back to the default, or this call would reach a dead object.
  EXPECT_FALSE(
      KeyedUnarchiver::unarchive(data, {"TestProfile"}).ok());  // the default registry knows no classes
}

// ---- Scalars

// Decodes one field of a hand-built object with each scalar reader.
TEST_F(KeyedArchiveTest, ScalarReadersAcceptAnyStoredNumber) {
  // The nodes come from functions because each one is handed over to the tree it is placed in. A
  // negative integer is stored as its 64-bit pattern, so -3 goes in as 2^64 - 3 and reads back as
  // -3. As an integer, 2.75 loses its fraction and gives 2, while 1e30 lies beyond the range and
  // is clamped to the largest int64_t. A nil reference counts as present but reads as zero.
  const struct {
    const char* name;
    std::function<plist_t()> stored;  // null: the key is missing
    bool asBool;
    int64_t asInteger;
    double asDouble;
  } cases[] = {
      {"missing", nullptr, false, 0, 0},
      {"bool", [] { return plist_new_bool(1); }, true, 1, 1},
      {"integer", [] { return plist_new_uint(static_cast<uint64_t>(-3)); }, true, -3, -3},
      {"real", [] { return plist_new_real(2.75); }, true, 2, 2.75},
      {"huge real", [] { return plist_new_real(1e30); }, true, std::numeric_limits<int64_t>::max(), 1e30},
      {"zero", [] { return plist_new_uint(0); }, false, 0, 0},
      {"nil reference", [] { return uid(0); }, false, 0, 0},
  };
  for (const auto& c : cases) {
    struct Read {
      bool present, b;
      int64_t i;
      double d;
    } read{};
    // The lambda refers to this iteration's `read`, which is sound because the factory runs inside
    // the unarchive() call below. The next iteration registers a new lambda before it decodes.
    registry.setClass(
        [&read](KeyedUnarchiver& coder) {
          read = {coder.containsValueForKey("v"), coder.decodeBool("v"), coder.decodeInteger("v"),
                  coder.decodeDouble("v")};
          return std::make_shared<objc::Object>();
        },
        "Probe");
    plist_t object = dict({{"$class", uid(2)}});
    // The field has to be added before archiveOf() builds the bytes. With no `stored` function the
    // object keeps only its "$class".
    if (c.stored) plist_dict_set_item(object, "v", c.stored());
    Result<Value> back = unarchive(
        archiveOf({object, classEntry("Probe", {"Probe", "NSObject"})}, dict({{"root", uid(1)}})), {"Probe"});
    ASSERT_TRUE(back.ok()) << c.name << ": " << back.error().message;
    // Presence is checked apart from the values, since a missing key and a nil reference give the
    // same false, 0 and 0.
    EXPECT_EQ(read.present, c.stored != nullptr) << c.name;
    EXPECT_EQ(read.b, c.asBool) << c.name;
    EXPECT_EQ(read.i, c.asInteger) << c.name;
    EXPECT_EQ(read.d, c.asDouble) << c.name;
  }
}

TEST_F(KeyedArchiveTest, ScalarOfTheWrongKindFailsTheDecode) {
  registry.setClass(
      [](KeyedUnarchiver& coder) {
        // The result is dropped because the stored string "12" must fail the decode and not be
        // parsed as a number. The error is expected to name the key in quotes.
        coder.decodeInteger("v");
        return std::make_shared<objc::Object>();
      },
      "Probe");
  Result<Value> back =
      unarchive(archiveOf({dict({{"$class", uid(2)}, {"v", str("12")}}), classEntry("Probe", {"Probe"})},
                          dict({{"root", uid(1)}})),
                {"Probe"});
  ASSERT_FALSE(back.ok());
  EXPECT_NE(back.error().message.find("'v'"), std::string::npos) << back.error().message;
}

// ---- The phone's own archives

TEST_F(KeyedArchiveTest, DecodesTheLayoutOfThePhonesArchiver) {
  // Both names for the root key are tried. The array at UID 2 refers back to 1 and forward to 5,
  // and most class entries come after the objects that use them, so entries cannot be decoded in a
  // single pass from front to back. One name is a dictionary with "NS.string", the other a bare
  // string, and both must read as text.
  for (const char* rootKey : {"root", "NSKeyedArchiveRootObjectKey"}) {
    // UIDs out of order, mutable classes, a hierarchy with a middle class unknown here.
    objc::Data data = archiveOf(
        {
            /*1*/ dict({{"$class", uid(7)},
                        {"name", uid(4)},
                        {"enabled", plist_new_bool(1)},
                        {"count", plist_new_uint(7)}}),
            /*2*/ dict({{"NS.objects", array({uid(1), uid(5), uid(1)})}, {"$class", uid(3)}}),
            /*3*/ classEntry("NSMutableArray", {"NSMutableArray", "NSArray", "NSObject"}),
            /*4*/ dict({{"NS.string", str("小明")}, {"$class", uid(6)}}),
            /*5*/
            dict(
                {{"$class", uid(7)}, {"name", uid(8)}, {"count", plist_new_uint(static_cast<uint64_t>(-1))}}),
            /*6*/ classEntry("NSMutableString", {"NSMutableString", "NSString", "NSObject"}),
            /*7*/ classEntry("TestProfile", {"TestProfile", "TTBaseModel", "NSObject"}),
            /*8*/ str("Bob"),
        },
        dict({{rootKey, uid(2)}}));
    Result<Value> back = unarchive(data, kProfiles);
    ASSERT_TRUE(back.ok()) << rootKey << ": " << back.error().message;
    ASSERT_EQ(back->count(), 3u);
    const TestProfile* first = profileAt(back->at(0));
    const TestProfile* second = profileAt(back->at(1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->name, "小明");
    EXPECT_TRUE(first->enabled);
    EXPECT_EQ(first->count, 7);
    EXPECT_EQ(second->name, "Bob");
    // Entry 5 has no "enabled" key at all, so the reader's default is what is seen here.
    EXPECT_FALSE(second->enabled);
    EXPECT_EQ(second->count, -1);
    EXPECT_EQ(back->at(0).asObject(), back->at(2).asObject());
  }
}

TEST_F(KeyedArchiveTest, DecodesMutableFoundationForms) {
  objc::Data data = archiveOf(
      {
          dict({{"NS.keys", array({uid(3), uid(4)})},
                {"NS.objects", array({uid(5), uid(7)})},
                {"$class", uid(2)}}),
          classEntry("NSMutableDictionary", {"NSMutableDictionary", "NSDictionary", "NSObject"}),
          str("when"),
          str("blob"),
          dict({{"NS.time", plist_new_real(0.5)}, {"$class", uid(6)}}),
          classEntry("NSDate", {"NSDate", "NSObject"}),
          dict({{"NS.data", plist_new_data("\x01\x02", 2)}, {"$class", uid(8)}}),
          classEntry("NSMutableData", {"NSMutableData", "NSData", "NSObject"}),
      },
      dict({{"root", uid(1)}}));
  Result<Value> back = unarchive(data, kFoundation);
  ASSERT_TRUE(back.ok()) << back.error().message;
  // Keys and values pair up by position: UID 3 goes with 5 and UID 4 with 7. NS.time counts
  // seconds from the start of 2001 while objc::Date counts from 1970, so 0.5 becomes 978307200 +
  // 0.5.
  EXPECT_EQ(*back, Value({{"when", objc::Date{978307200.5}}, {"blob", objc::Data{1, 2}}}));
}

// ---- Damaged archives

// A binary plist of `depth` arrays, each holding `fanout` references to the next, around `false`.
objc::Data nestedBinaryPlist(uint32_t depth, uint32_t fanout) {
  // Writes the low `width` bytes of `v`, highest first, as binary plists store their integers
  // big-endian. For example, put(out, 2, 4) appends 00 00 00 02.
  auto put = [](objc::Data& out, uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  objc::Data out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<uint64_t> offsets;
  for (uint32_t i = 0; i < depth; ++i) {
    offsets.push_back(out.size());
    // 0xAF marks an array whose count follows as an integer object, and 0x12 says that this
    // integer takes 4 bytes. A fixed form keeps the code the same for small and large fanouts.
    out.push_back(0xAF);
    out.push_back(0x12);
    put(out, fanout, 4);
    // Array i refers `fanout` times to object i + 1, and the last array refers to the `false`
    // written after the loop. With a fanout of 2 and a depth of 30 there are just 31 objects, but
    // following every reference would produce 2^30 leaves, over a billion.
    for (uint32_t k = 0; k < fanout; ++k) put(out, i + 1, 4);
  }
  offsets.push_back(out.size());
  out.push_back(0x08);
  // Taken before the offsets are appended, because the trailer has to say where the table starts.
  const uint64_t table = out.size();
  for (uint64_t offset : offsets) put(out, offset, 4);
  // The trailer must be exactly 32 bytes at the very end: six zero bytes, the widths of offsets
  // and references (4 each), then three 8-byte numbers for the object count, the top object and
  // the table's position. The widths have to match the put() calls above.
  out.insert(out.end(), 6, 0);
  out.push_back(4);
  out.push_back(4);
  put(out, offsets.size(), 8);
  put(out, 0, 8);
  put(out, table, 8);
  return out;
}

TEST_F(KeyedArchiveTest, DamagedArchivesGiveAnError) {
  const objc::Data good = archive(Value::array({obj(std::make_shared<TestProfile>("x", true, 1))}));
  // Confirms the starting point. If the unedited archive did not decode, every case derived from
  // it would fail for a reason other than its own damage.
  ASSERT_TRUE(unarchive(good).ok());
  // A good archive with one change made through libplist.
  auto edited = [&](const std::function<void(plist_t)>& edit) {
    Plist root = fromBinary(good);
    edit(root.get());
    return toBinary(root.get());
  };
  auto rootUid = [](plist_t root) {
    return uidAt(plist_dict_get_item(plist_dict_get_item(root, "$top"), "root"));
  };
  // Finds the root array through its UID and not by a fixed index, so the edits do not depend on
  // the order in which the archiver numbers its entries.
  auto rootArray = [&](plist_t root) {
    return plist_array_get_item(plist_dict_get_item(root, "$objects"), static_cast<uint32_t>(rootUid(root)));
  };
  objc::Data deepUids;
  {
    std::vector<plist_t> chain;
    chain.push_back(classEntry("NSArray", {"NSArray", "NSObject"}));
    // The class entry is UID 1, so step i creates UID i + 2, which points to i + 3. The last step,
    // i = 999, makes UID 1001 pointing to 1002, the closing string. The property list itself stays
    // shallow; only the chain of references is deep.
    for (uint64_t i = 0; i < 1000; ++i)
      chain.push_back(dict({{"NS.objects", array({uid(i + 3)})}, {"$class", uid(1)}}));
    chain.push_back(str("end"));
    deepUids = archiveOf(chain, dict({{"root", uid(2)}}));
  }

  const struct {
    const char* name;
    objc::Data data;
  } cases[] = {
      {"empty", {}},
      {"truncated", objc::Data(good.begin(), good.begin() + good.size() / 2)},
      {"truncated trailer", objc::Data(good.begin(), good.end() - 1)},
      {"garbage", objc::Data(200, 0x5A)},
      {"xml, not binary", objc::Data{'<', '?', 'x', 'm', 'l', ' ', '>'}},
      {"root is not a dictionary",
       [] {
         Plist a(array({str("x")}));
         return toBinary(a.get());
       }()},
      {"wrong $archiver", edited([](plist_t r) { plist_dict_set_item(r, "$archiver", str("NSArchiver")); })},
      {"missing $top", edited([](plist_t r) { plist_dict_remove_item(r, "$top"); })},
      {"root is not a UID", edited([](plist_t r) {
         // The number alone would be a usable index, but it is stored as an integer and not as a
         // UID.
         plist_dict_set_item(plist_dict_get_item(r, "$top"), "root", plist_new_uint(1));
       })},
      {"$objects not an array", edited([](plist_t r) { plist_dict_set_item(r, "$objects", dict({})); })},
      {"root UID out of range",
       edited([](plist_t r) { plist_dict_set_item(plist_dict_get_item(r, "$top"), "root", uid(999)); })},
      {"member UID out of range",
       edited([&](plist_t r) { plist_dict_set_item(rootArray(r), "NS.objects", array({uid(1u << 30)})); })},
      {"UID cycle",
       edited([&](plist_t r) { plist_dict_set_item(rootArray(r), "NS.objects", array({uid(rootUid(r))})); })},
      {"$class is $null", edited([&](plist_t r) { plist_dict_set_item(rootArray(r), "$class", uid(0)); })},
      {"$class not a class entry", edited([&](plist_t r) {
         plist_dict_set_item(rootArray(r), "$class", uid(rootUid(r)));  // the array itself
       })},
      {"$class not a UID",
       edited([&](plist_t r) { plist_dict_set_item(rootArray(r), "$class", str("NSArray")); })},
      {"NS.objects holds a non-UID",
       edited([&](plist_t r) { plist_dict_set_item(rootArray(r), "NS.objects", array({str("inline")})); })},
      {"NS.objects not an array",
       edited([&](plist_t r) { plist_dict_set_item(rootArray(r), "NS.objects", uid(1)); })},
      {"collection holds nil",
       edited([&](plist_t r) { plist_dict_set_item(rootArray(r), "NS.objects", array({uid(0)})); })},
      {"objects nested too deeply", deepUids},
      {"plist nested too deeply", nestedBinaryPlist(100000, 1)},
      {"plist multiplying itself", nestedBinaryPlist(30, 2)},
  };
  // Reaching the checks is part of the test: the cases that refer to themselves, nest deeply or
  // multiply must come back with an error, not run on or exhaust the stack.
  for (const auto& c : cases) {
    Result<Value> back = unarchive(c.data);
    ASSERT_FALSE(back.ok()) << c.name;
    EXPECT_EQ(back.error().domain, "NSCocoaErrorDomain") << c.name;
    EXPECT_FALSE(back.error().message.empty()) << c.name;
  }
}

TEST_F(KeyedArchiveTest, CorruptingAnyByteNeverCrashes) {
  auto profile = std::make_shared<TestProfile>("名字", true, 300);
  const objc::Data good = archive(Value::array(
      {obj(profile), Value({{"k", Value::array({1.5, objc::Data{1}, objc::Date{5}})}}), obj(profile)}));
  // Every class in the archive is allowed, so that damaged entries get as far as the code that
  // reads them and are not turned away by the class check.
  const ClassSet all = {"NSArray", "NSDictionary", "NSString", "NSNumber", "NSData", "NSDate", "TestProfile"};
  for (size_t i = 0; i < good.size(); ++i) {
    // The masks flip the lowest bit, a middle bit, the highest bit and all eight. XOR with a
    // nonzero mask changes the byte whatever its value, so no round repeats the good archive.
    for (uint8_t mask : {0x01, 0x10, 0x80, 0xFF}) {
      objc::Data bad = good;
      bad[i] ^= mask;
      Result<Value> back = unarchive(bad, all);
      // Success is accepted too, since a flipped bit inside a number or a piece of text can leave
      // a well-formed archive with different content. What is required is that a failure carries a
      // message.
      if (!back.ok()) {
        EXPECT_FALSE(back.error().message.empty()) << "byte " << i;
      }
    }
  }
}

TEST_F(KeyedArchiveTest, DatesOutOfRangeAndTextThatIsNotUtf8AreRefused) {
  // An archived NSDate whose NS.time is NaN.
  Result<Value> nan = unarchive(
      testing::fromBase64(
          "YnBsaXN0MDDUAQIDBAUGExZZJGFyY2hpdmVyWCRvYmplY3RzVCR0b3BYJHZlcnNpb25fEA9OU0tleWVkQXJjaGl2ZX"
          "KjBwgNVSRudWxs0gkKCwxWJGNsYXNzV05TLnRpbWWAAiN/+AAAAAAAANIODxARWCRjbGFzc2VzWiRjbGFzc25hbWWiERJW"
          "TlNEYXRlWE5TT2JqZWN00RQVVHJvb3SAARIAAYagCBEbJCkyREhOU1piZG1ye4aJkJmcoaMAAAAAAAABAQAAAAAAAAAXAA"
          "AAAAAAAAAAAAAAAAAAqA=="),
      kFoundation);
  ASSERT_FALSE(nan.ok());
  EXPECT_NE(nan.error().message.find("NS.time out of range"), std::string::npos) << nan.error().message;
  // The encoding side refuses bad dates as well. kStorableUntil itself is among them, so that
  // limit is exclusive.
  for (double seconds : {1e300, std::nan(""), objc::Date::kStorableUntil}) {
    EXPECT_FALSE(KeyedArchiver::archivedData(Value(objc::Date{seconds})).ok()) << seconds;
  }

  // A string whose bytes are FF FE: the archive of "qz" with its two letters replaced.
  objc::Data bytes = archive(Value("qz"));
  // An array and not a string literal, because a literal's closing NUL would become part of the
  // pattern searched for.
  const uint8_t letters[] = {'q', 'z'};
  auto at = std::search(bytes.begin(), bytes.end(), std::begin(letters), std::end(letters));
  ASSERT_NE(at, bytes.end());
  at[0] = 0xFF;
  at[1] = 0xFE;
  Result<Value> text = unarchive(bytes, kFoundation);
  ASSERT_FALSE(text.ok());
  EXPECT_NE(text.error().message.find("not valid UTF-8"), std::string::npos) << text.error().message;
}

}  // namespace
}  // namespace foundation
