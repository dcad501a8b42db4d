#include "platform/foundation/plist.h"

#include <plist/plist.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/foundation/file_system.h"
#include "platform/foundation/ns_string.h"
#include "platform/foundation/plist_node.h"
#include "platform/foundation/plist_xml_writer.h"

namespace foundation {

namespace {

constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
// Deeper nesting than this is refused: libplist and the conversions here recurse.
constexpr int kMaxDepth = BinaryPlistLimits{}.maxDepth;

Error corrupt(std::string what) {
  return Error{kCocoaErrorDomain, kPropertyListReadCorruptError, "property list is damaged: " + what};
}

Error invalid(std::string what) {
  return Error{kCocoaErrorDomain, kPropertyListWriteInvalidError, std::move(what)};
}

using Node = PlistNode;

std::string joinPath(const std::string& path, std::string_view component) {
  return path.empty() ? std::string(component) : path + "." + std::string(component);
}

std::string describePath(const std::string& path) {
  return path.empty() ? "the top level" : path;
}

// ---- Checking XML before libplist parses it ----
//
// libplist's XML reader rejects broken structure but is lenient with element contents:
// "<integer>abc</integer>" reads as 0, "010" as octal 8, a bad date as 1970, bad base64 as empty data, and a
// dict key without a value is dropped. This pass refuses all of that, so what libplist then builds is what
// the text says.
class XmlChecker {
 public:
  explicit XmlChecker(std::string_view text) : s_(text) {}

  std::optional<Error> check() {
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    skipMisc();
    if (failed_) return error_;
    if (startsWith("<plist") &&
        (at(6) == '>' || std::isspace(static_cast<unsigned char>(at(6))) || at(6) == '/')) {
      bool empty = false;
      readStartTag(empty);
      if (empty) fail("empty plist element");
      skipMisc();
      value(0);
      skipMisc();
      expectEndTag("plist");
    } else {
      value(0);
    }
    skipMisc();
    if (!failed_ && pos_ != s_.size()) fail("unexpected content after the root value");
    if (failed_) return error_;
    return std::nullopt;
  }

 private:
  char at(size_t offset) const { return pos_ + offset < s_.size() ? s_[pos_ + offset] : '\0'; }
  bool startsWith(std::string_view prefix) const {
    return s_.substr(pos_).substr(0, prefix.size()) == prefix;
  }

  void fail(std::string what) {
    if (!failed_) error_ = corrupt(std::move(what) + " (XML offset " + std::to_string(pos_) + ")");
    failed_ = true;
    pos_ = s_.size();
  }

  void skipPast(std::string_view terminator) {
    size_t end = s_.find(terminator, pos_);
    if (end == std::string_view::npos) return fail("unterminated markup");
    pos_ = end + terminator.size();
  }

  // Whitespace, comments, processing instructions and the DOCTYPE.
  void skipMisc() {
    while (!failed_ && pos_ < s_.size()) {
      if (std::isspace(static_cast<unsigned char>(s_[pos_]))) {
        ++pos_;
      } else if (startsWith("<!--")) {
        skipPast("-->");
      } else if (startsWith("<?")) {
        skipPast("?>");
      } else if (startsWith("<!DOCTYPE")) {
        size_t close = s_.find('>', pos_);
        size_t subset = s_.find('[', pos_);
        if (subset != std::string_view::npos && subset < close) {
          pos_ = subset;
          skipPast("]");
          if (!failed_) skipPast(">");
        } else {
          skipPast(">");
        }
      } else {
        return;
      }
    }
  }

  // Reads "<name attrs>" or "<name attrs/>" and answers the name.
  std::string_view readStartTag(bool& empty) {
    if (at(0) != '<') {
      fail("expected an element");
      return {};
    }
    size_t start = ++pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
      ++pos_;
    std::string_view name = s_.substr(start, pos_ - start);
    if (name.empty()) {
      fail("expected an element");
      return {};
    }
    // Attributes: quoted values may hold '>'.
    char quote = 0;
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
      ++pos_;
    }
    if (pos_ >= s_.size()) {
      fail("unterminated tag");
      return {};
    }
    empty = s_[pos_ - 1] == '/';
    ++pos_;
    return name;
  }

  void expectEndTag(std::string_view name) {
    if (failed_) return;
    if (!startsWith("</") || s_.substr(pos_ + 2, name.size()) != name) {
      return fail("expected </" + std::string(name) + ">");
    }
    pos_ += 2 + name.size();
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    if (at(0) != '>') return fail("expected </" + std::string(name) + ">");
    ++pos_;
  }

  // The character data of a scalar element up to its end tag, with comments dropped and CDATA kept; entity
  // references are checked and left as written.
  std::string text(std::string_view name) {
    std::string out;
    while (!failed_) {
      if (pos_ >= s_.size()) {
        fail("unterminated <" + std::string(name) + ">");
        break;
      }
      char c = s_[pos_];
      if (c == '<') {
        if (startsWith("<!--")) {
          skipPast("-->");
        } else if (startsWith("<![CDATA[")) {
          size_t start = pos_ + 9;
          skipPast("]]>");
          if (!failed_) out.append(s_.substr(start, pos_ - 3 - start));
        } else {
          expectEndTag(name);
          break;
        }
      } else if (c == '&') {
        size_t end = s_.find(';', pos_);
        if (end == std::string_view::npos || !validEntity(s_.substr(pos_ + 1, end - pos_ - 1))) {
          fail("bad character reference");
          break;
        }
        out.append(s_.substr(pos_, end + 1 - pos_));
        pos_ = end + 1;
      } else {
        out += c;
        ++pos_;
      }
    }
    return out;
  }

  static bool validEntity(std::string_view e) {
    if (e == "amp" || e == "lt" || e == "gt" || e == "quot" || e == "apos") return true;
    if (e.size() < 2 || e[0] != '#') return false;
    bool hex = e[1] == 'x' || e[1] == 'X';
    std::string_view digits = e.substr(hex ? 2 : 1);
    uint32_t cp = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return false;
    return cp != 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
  }

  static std::string_view trim(std::string_view t) {
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
    return t;
  }

  static bool validInteger(std::string_view t) {
    t = trim(t);
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
      uint64_t v;
      auto [end, ec] = std::from_chars(t.data() + 2, t.data() + t.size(), v, 16);
      return ec == std::errc() && end == t.data() + t.size();
    }
    bool negative = !t.empty() && t[0] == '-';
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
    if (t.empty() || (t.size() > 1 && t[0] == '0')) return false;  // a leading zero would read as octal
    uint64_t magnitude;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude);
    if (ec != std::errc() || end != t.data() + t.size()) return false;
    return !negative || magnitude <= uint64_t(1) << 63;
  }

  static bool validReal(std::string_view t) {
    t = trim(t);
    for (std::string_view word : {"nan", "inf", "+inf", "-inf", "infinity", "+infinity", "-infinity"}) {
      if (t.size() == word.size() && strncasecmp(t.data(), word.data(), t.size()) == 0) return true;
    }
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    double v;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    return !t.empty() && ec == std::errc() && end == t.data() + t.size() && std::isfinite(v);
  }

  // YYYY-MM-DDTHH:MM:SS, optional fraction, Z.
  static bool validDate(std::string_view t) {
    t = trim(t);
    auto number = [&](size_t from, size_t length, int low, int high) {
      if (from + length > t.size()) return false;
      int v = 0;
      auto [end, ec] = std::from_chars(t.data() + from, t.data() + from + length, v);
      return ec == std::errc() && end == t.data() + from + length && v >= low && v <= high;
    };
    if (t.size() < 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':')
      return false;
    if (!number(0, 4, 1, 9999) || !number(5, 2, 1, 12) || !number(8, 2, 1, 31) || !number(11, 2, 0, 23) ||
        !number(14, 2, 0, 59) || !number(17, 2, 0, 60)) {
      return false;
    }
    size_t i = 19;
    if (t[i] == '.') {
      ++i;
      size_t digits = i;
      while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
      if (i == digits) return false;
    }
    return i + 1 == t.size() && t[i] == 'Z';
  }

  static bool validBase64(std::string_view t) {
    size_t count = 0, padding = 0;
    for (char c : t) {
      if (std::isspace(static_cast<unsigned char>(c))) continue;
      if (c == '=') {
        ++padding;
      } else if (padding > 0 || !(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/')) {
        return false;
      }
      ++count;
    }
    return count % 4 == 0 && padding <= 2;
  }

  void value(int depth) {
    if (failed_) return;
    if (depth > kMaxDepth) return fail("nested too deeply");
    bool empty = false;
    std::string name(readStartTag(empty));
    if (failed_) return;
    if (name == "dict") {
      if (empty) return;
      for (;;) {
        skipMisc();
        if (failed_ || startsWith("</")) break;
        bool keyEmpty = false;
        if (readStartTag(keyEmpty) != "key") return fail("expected <key> in <dict>");
        if (!keyEmpty) text("key");
        skipMisc();
        if (startsWith("</")) return fail("a <key> without a value");
        value(depth + 1);
      }
      expectEndTag("dict");
    } else if (name == "array") {
      if (empty) return;
      for (;;) {
        skipMisc();
        if (failed_ || startsWith("</")) break;
        value(depth + 1);
      }
      expectEndTag("array");
    } else if (name == "true" || name == "false") {
      if (!empty && !trim(text(name)).empty()) fail("<" + name + "> with content");
    } else if (name == "string") {
      if (!empty) text(name);
    } else if (name == "integer" || name == "real" || name == "date" || name == "data") {
      std::string content = empty ? std::string() : text(name);
      if (failed_) return;
      bool ok = name == "integer" ? validInteger(content)
                : name == "real"  ? validReal(content)
                : name == "date"  ? validDate(content)
                                  : validBase64(content);
      if (!ok) fail("bad <" + name + "> value \"" + content.substr(0, 40) + "\"");
    } else {
      fail("unknown element <" + name + ">");
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
  bool failed_ = false;
  Error error_;
};

// ---- Checking a binary plist before libplist parses it ----
//
// libplist trusts the trailer, offsets and lengths of a binary plist; damaged ones can make it read out of
// bounds or recurse forever. It also rebuilds a shared object at every reference to it, so a small file can
// expand into a huge or very deep tree. A first pass checks every object of the offset table on its own; a
// walk from the top object then refuses reference cycles and measures the tree libplist would build.
class BinaryChecker {
 public:
  BinaryChecker(const objc::Data& data, const BinaryPlistLimits& limits) : d_(data), limits_(limits) {}

  std::optional<Error> check() {
    if (!readTrailer() || !readObjects() || !checkDictionaryKeys() || !walk()) return error_;
    return std::nullopt;
  }

 private:
  // What the walk needs of one object.
  struct Object {
    uint8_t type = 0;    // the marker's high nibble
    uint64_t refs = 0;   // where a container's references start
    uint64_t count = 0;  // how many references: a dictionary's keys, then its values
  };

  static uint64_t readBigEndian(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
  }

  bool fail(std::string what) {
    error_ = corrupt(std::move(what));
    return false;
  }

  // The byte range [begin, begin + length) lies inside the object area.
  bool fits(uint64_t begin, uint64_t length) const {
    return begin <= tableOffset_ && length <= tableOffset_ - begin;
  }

  uint64_t reference(const Object& object, uint64_t i) const {
    return readBigEndian(d_.data() + object.refs + i * refSize_, refSize_);
  }

  bool readTrailer() {
    constexpr size_t kHeader = 8, kTrailer = 32;
    if (d_.size() < kHeader + 1 + kTrailer) return fail("binary plist too short");
    if (std::memcmp(d_.data(), "bplist00", 8) != 0) return fail("unknown binary plist version");
    const uint8_t* trailer = d_.data() + d_.size() - kTrailer;
    offsetSize_ = trailer[6];
    refSize_ = trailer[7];
    objectCount_ = readBigEndian(trailer + 8, 8);
    top_ = readBigEndian(trailer + 16, 8);
    tableOffset_ = readBigEndian(trailer + 24, 8);
    const uint64_t tableLimit = d_.size() - kTrailer;
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return fail("bad trailer sizes");
    if (objectCount_ == 0 || top_ >= objectCount_) return fail("bad object count");
    if (tableOffset_ < kHeader + 1 || tableOffset_ > tableLimit ||
        objectCount_ > (tableLimit - tableOffset_) / offsetSize_) {
      return fail("bad offset table");
    }
    return true;
  }

  // Every object, referenced or not, so that nothing in the file is left unchecked.
  bool readObjects() {
    objects_.assign(size_t(objectCount_), Object{});
    for (uint64_t i = 0; i < objectCount_; ++i) {
      if (!readObject(i, objects_[size_t(i)])) return false;
    }
    return true;
  }

  // Reads an object's element count: the marker's low nibble, or an integer object following it.
  bool count(uint64_t& at, uint8_t info, uint64_t& n) {
    if (info != 0x0F) {
      n = info;
      return true;
    }
    if (!fits(at, 1)) return fail("truncated length");
    uint8_t marker = d_[at++];
    if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) return fail("bad length marker");
    uint64_t bytes = uint64_t(1) << (marker & 0x0F);
    if (!fits(at, bytes)) return fail("truncated length");
    n = readBigEndian(d_.data() + at, bytes);
    at += bytes;
    return true;
  }

  bool readObject(uint64_t index, Object& object) {
    const uint64_t offset = readBigEndian(d_.data() + tableOffset_ + index * offsetSize_, offsetSize_);
    if (offset < 8 || offset >= tableOffset_) return fail("object offset out of range");
    uint64_t at = offset + 1;
    const uint8_t type = d_[offset] >> 4, info = d_[offset] & 0x0F;
    object.type = type;
    switch (type) {
      case 0x0:  // true and false only: libplist reads no null or fill objects
        if (info != 0x08 && info != 0x09) return fail("unsupported simple object");
        return true;
      case 0x1:
        if (info > 4 || !fits(at, uint64_t(1) << info)) return fail("bad integer");
        // A 16-byte integer is how values above INT64_MAX are written; libplist keeps only the low 8 bytes.
        if (info == 4 && readBigEndian(d_.data() + at, 8) != 0) return fail("integer out of range");
        return true;
      case 0x2:
        if ((info != 2 && info != 3) || !fits(at, uint64_t(1) << info)) return fail("bad real");
        return true;
      case 0x3:
        if (info != 3 || !fits(at, 8)) return fail("bad date");
        return true;
      case 0x4:
      case 0x5:
      case 0x6: {
        uint64_t n;
        if (!count(at, info, n)) return false;
        if (type == 0x6 && n > (uint64_t(1) << 62)) return fail("bad string length");
        if (!fits(at, type == 0x6 ? n * 2 : n)) return fail("truncated data or string");
        if (type != 0x4 && hasNul(at, n, type == 0x6 ? 2 : 1)) return fail("NUL character in a string");
        return true;
      }
      case 0x8:
        if (!limits_.allowUids) return fail("UID objects belong to keyed archives");
        // 1, 2, 4 or 8 bytes.
        if ((info != 0 && info != 1 && info != 3 && info != 7) || !fits(at, uint64_t(info) + 1))
          return fail("bad UID");
        return true;
      case 0xA:
      case 0xD: {
        uint64_t n;
        if (!count(at, info, n)) return false;
        const uint64_t perEntry = type == 0xD ? 2 : 1;
        if (n > tableOffset_ / refSize_ / perEntry || !fits(at, n * perEntry * refSize_))
          return fail("truncated collection");
        object.refs = at;
        object.count = n * perEntry;
        for (uint64_t i = 0; i < object.count; ++i) {
          if (reference(object, i) >= objectCount_) return fail("reference out of range");
        }
        references_ += object.count;
        return true;
      }
      default:
        return fail("unsupported object type");
    }
  }

  // libplist would silently cut a string at its first NUL.
  bool hasNul(uint64_t at, uint64_t units, size_t unitSize) const {
    for (uint64_t i = 0; i < units; ++i) {
      const uint8_t* unit = d_.data() + at + i * unitSize;
      if (unit[0] == 0 && (unitSize == 1 || unit[1] == 0)) return true;
    }
    return false;
  }

  bool checkDictionaryKeys() {
    for (const Object& object : objects_) {
      if (object.type != 0xD) continue;
      for (uint64_t i = 0; i < object.count / 2; ++i) {
        const uint8_t keyType = objects_[size_t(reference(object, i))].type;
        if (keyType != 0x5 && keyType != 0x6) return fail("dictionary key is not a string");
      }
    }
    return true;
  }

  // The most nodes the expanded tree may hold (at most UINT64_MAX - 1, so that one more still counts).
  uint64_t expansionBound() const {
    uint64_t bound = limits_.maxExpandedObjects ? limits_.maxExpandedObjects : UINT64_MAX - 1;
    if (const uint64_t factor = limits_.maxExpansionPerEntry) {
      constexpr uint64_t kAllowance = 64;
      const uint64_t entries = references_ + objectCount_;
      if (entries <= (UINT64_MAX - 1 - kAllowance) / factor)
        bound = std::min(bound, factor * entries + kAllowance);
    }
    return std::min(bound, UINT64_MAX - 1);
  }

  // Depth first from the top object, without recursion. Each finished object keeps its expanded size
  // (saturating just above the bound) and its height, so that a shared object met again, deeper down, is
  // measured by the tree it expands to there.
  bool walk() {
    enum Mark : uint8_t { Unvisited, OnPath, Done };
    struct Measure {
      Mark mark = Unvisited;
      uint64_t size = 0;    // nodes once expanded
      uint64_t height = 0;  // levels below the object once expanded
    };
    struct Frame {
      uint64_t object;
      uint64_t next;  // the next reference to follow
    };
    if (limits_.maxDepth < 0) return fail("nested too deeply");
    const uint64_t maxDepth = uint64_t(limits_.maxDepth);
    const uint64_t bound = expansionBound();
    std::vector<Measure> measures(static_cast<size_t>(objectCount_));
    auto addChild = [&](uint64_t parent, uint64_t child) {
      Measure& p = measures[size_t(parent)];
      const Measure& c = measures[size_t(child)];
      p.size = std::min(p.size + c.size, bound + 1);
      p.height = std::max(p.height, c.height + 1);
    };
    std::vector<Frame> path;
    measures[size_t(top_)] = {OnPath, 1, 0};
    path.push_back({top_, 0});
    while (!path.empty()) {
      Frame& frame = path.back();
      const Object& object = objects_[size_t(frame.object)];
      if (frame.next == object.count) {
        const uint64_t finished = frame.object;
        measures[size_t(finished)].mark = Done;
        path.pop_back();
        if (!path.empty()) addChild(path.back().object, finished);
        continue;
      }
      const uint64_t child = reference(object, frame.next++);
      const uint64_t depth = path.size();  // the child's
      Measure& measure = measures[size_t(child)];
      if (measure.mark == OnPath) return fail("object refers to itself");
      if (measure.mark == Done) {
        if (depth + measure.height > maxDepth) return fail("nested too deeply");
        addChild(frame.object, child);
        continue;
      }
      if (depth > maxDepth) return fail("nested too deeply");
      measure = {OnPath, 1, 0};
      path.push_back({child, 0});
    }
    if (measures[size_t(top_)].size > bound) return fail("too many objects");
    return true;
  }

  const objc::Data& d_;
  const BinaryPlistLimits limits_;
  uint8_t offsetSize_ = 0, refSize_ = 0;
  uint64_t objectCount_ = 0, top_ = 0, tableOffset_ = 0;
  uint64_t references_ = 0;
  std::vector<Object> objects_;
  Error error_;
};

// ---- libplist nodes to Values ----

// Builds a scalar node from one object's binary encoding (marker and payload).
Node nodeFromObject(const objc::Data& object) {
  objc::Data bin = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  bin.insert(bin.end(), object.begin(), object.end());
  uint64_t table = bin.size();
  bin.push_back(8);  // the offset of object 0
  uint8_t trailer[32] = {};
  trailer[6] = 1;   // offset size
  trailer[7] = 1;   // reference size
  trailer[15] = 1;  // one object, the top one is 0
  for (int i = 0; i < 8; ++i) trailer[24 + i] = uint8_t(table >> (56 - 8 * i));
  bin.insert(bin.end(), trailer, trailer + 32);
  plist_t node = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(bin.data()), uint32_t(bin.size()), &node);
  return Node(node);
}

objc::Data bigEndian(uint64_t v, int bytes) {
  objc::Data out;
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
  return out;
}

Result<objc::Value> toValue(plist_t node, const std::string& path, int depth) {
  if (depth > kMaxDepth) return corrupt("nested too deeply at " + describePath(path));
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return objc::Value(b != 0);
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      if (u <= uint64_t(INT64_MAX)) return objc::Value(int64_t(u));
      // Above INT64_MAX the bits are either a negative number (8-byte integer) or a large unsigned one
      // (16-byte).
      objc::Data image = plistBinaryImage(node);
      if (image.size() > 8 && image[8] == 0x13) return objc::Value(static_cast<int64_t>(u));
      return objc::Value(u);
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return objc::Value(d);
    }
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* p = plist_get_string_ptr(node, &length);
      std::string s = p ? std::string(p, size_t(length)) : std::string();
      // NUL is refused too: libplist cannot write it back, so such a string could not survive a rewrite.
      if (!isValidUtf8(s) || s.find('\0') != std::string::npos) {
        return corrupt("string is not valid UTF-8 text at " + describePath(path));
      }
      return objc::Value(std::move(s));
    }
    case PLIST_DATE: {
      std::optional<objc::Date> date = plistDate(node);
      if (!date) return corrupt("unreadable date at " + describePath(path));
      // Only what the XML form can write back: a file saved with any other date would not load again.
      if (!date->isStorable()) return corrupt("date out of range (years 1 to 9999) at " + describePath(path));
      return objc::Value(*date);
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* p = plist_get_data_ptr(node, &length);
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(p);
      return objc::Value(p ? objc::Data(bytes, bytes + length) : objc::Data());
    }
    case PLIST_ARRAY: {
      objc::Array items;
      uint32_t n = plist_array_get_size(node);
      items.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        Result<objc::Value> item =
            toValue(plist_array_get_item(node, i), joinPath(path, std::to_string(i)), depth + 1);
        if (!item.ok()) return item.error();
        items.push_back(std::move(item).value());
      }
      return objc::Value(std::move(items));
    }
    case PLIST_DICT: {
      objc::Dictionary entries;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      std::optional<Error> failure;
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &key, &item);
        if (!item) {
          std::free(key);
          break;
        }
        std::string k = key ? key : "";
        std::free(key);
        if (!isValidUtf8(k)) {
          failure = corrupt("key is not valid UTF-8 in " + describePath(path));
          break;
        }
        Result<objc::Value> v = toValue(item, joinPath(path, k), depth + 1);
        if (!v.ok()) {
          failure = v.error();
          break;
        }
        entries.insert_or_assign(std::move(k), std::move(v).value());
      }
      std::free(it);
      if (failure) return *failure;
      return objc::Value(std::move(entries));
    }
    case PLIST_UID:
      return corrupt("UID (keyed archive reference) at " + describePath(path));
    default:
      return corrupt("unsupported node at " + describePath(path));
  }
}

// ---- Values to libplist nodes ----

// The first value of a tree that a property list cannot hold. The path to it is collected only on failure,
// innermost component first, so checking a large valid tree builds no strings.
struct Problem {
  enum class Kind { TooDeep, BadDate, BadString, BadKey, Unsupported } kind;
  std::string kindName;                  // Unsupported: what was found
  std::vector<std::string> reversePath;  // BadKey: the path of the dictionary holding the key
};

// With `known` (the value at the same place of a tree known to be a property list), a collection of that very
// storage, an array element of the very storage of one of its elements, and a dictionary key it holds are
// taken as checked.
std::optional<Problem> findProblem(const objc::Value& v, int depth, const objc::Value* known = nullptr) {
  using Kind = objc::Value::Kind;
  if (depth > kMaxDepth) return Problem{Problem::Kind::TooDeep, {}, {}};
  if (known && v.isCollection() && internal::collectionStorage(v) == internal::collectionStorage(*known))
    return std::nullopt;
  auto badText = [](const std::string& s) { return !isValidUtf8(s) || s.find('\0') != std::string::npos; };
  switch (v.kind()) {
    case Kind::Bool:
    case Kind::Int:
    case Kind::UInt:
    case Kind::Double:
    case Kind::Data:
      return std::nullopt;
    case Kind::Date:
      if (!v.asDate()->isStorable()) return Problem{Problem::Kind::BadDate, {}, {}};
      return std::nullopt;
    case Kind::String:
      if (badText(*v.asString())) return Problem{Problem::Kind::BadString, {}, {}};
      return std::nullopt;
    case Kind::Array: {
      const objc::Array& items = *v.asArray();
      std::unordered_set<const void*> checked;
      if (const objc::Array* knownItems = known ? known->asArray() : nullptr) {
        for (const objc::Value& item : *knownItems) {
          if (item.isCollection()) checked.insert(internal::collectionStorage(item));
        }
      }
      for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].isCollection() && checked.count(internal::collectionStorage(items[i]))) continue;
        if (auto p = findProblem(items[i], depth + 1)) {
          p->reversePath.push_back(std::to_string(i));
          return p;
        }
      }
      return std::nullopt;
    }
    case Kind::Dictionary: {
      const objc::Dictionary* knownEntries = known ? known->asDictionary() : nullptr;
      // Both dictionaries are in key order: the known one is walked alongside, a step per key.
      auto next = knownEntries ? knownEntries->begin() : objc::Dictionary::const_iterator{};
      for (const auto& [key, item] : *v.asDictionary()) {
        const objc::Value* knownItem = nullptr;
        if (knownEntries) {
          while (next != knownEntries->end() && next->first < key) ++next;
          if (next != knownEntries->end() && next->first == key) knownItem = &next->second;
        }
        if (!knownItem && badText(key)) return Problem{Problem::Kind::BadKey, {}, {}};
        if (auto p = findProblem(item, depth + 1, knownItem)) {
          p->reversePath.push_back(key);
          return p;
        }
      }
      return std::nullopt;
    }
    default:
      return Problem{Problem::Kind::Unsupported, v.isNil() ? "nil" : objc::kindName(v.kind()), {}};
  }
}

Status checkValue(const objc::Value& v, const objc::Value* known = nullptr) {
  std::optional<Problem> problem = findProblem(v, 0, known);
  if (!problem) return Ok{};
  std::string path;
  for (auto it = problem->reversePath.rbegin(); it != problem->reversePath.rend(); ++it)
    path = joinPath(path, *it);
  switch (problem->kind) {
    case Problem::Kind::TooDeep:
      return invalid("property list nested too deeply at " + describePath(path));
    case Problem::Kind::BadDate:
      return invalid("date out of range (years 1 to 9999) at " + describePath(path));
    case Problem::Kind::BadString:
      return invalid("string at " + describePath(path) + " is not valid UTF-8 text");
    case Problem::Kind::BadKey:
      return invalid("key in " + describePath(path) + " is not valid UTF-8 text");
    case Problem::Kind::Unsupported:
      break;
  }
  return invalid("a property list cannot hold " + problem->kindName + " (at " + describePath(path) + ")");
}

// Builds the node tree of a value that checkValue accepted.
Node toNode(const objc::Value& v) {
  using Kind = objc::Value::Kind;
  switch (v.kind()) {
    case Kind::Bool:
      return Node(plist_new_bool(*v.asBool() ? 1 : 0));
    case Kind::Int:
      return Node(plist_new_uint(static_cast<uint64_t>(*v.asInt())));
    case Kind::UInt: {
      uint64_t u = *v.asUInt();
      if (u <= uint64_t(INT64_MAX)) return Node(plist_new_uint(u));
      // libplist marks a new integer as 8-byte (signed); a value above INT64_MAX needs the 16-byte form.
      objc::Data object = {0x14};
      objc::Data low = bigEndian(u, 8);
      object.insert(object.end(), 8, 0);
      object.insert(object.end(), low.begin(), low.end());
      return nodeFromObject(object);
    }
    case Kind::Double:
      return Node(plist_new_real(*v.asDouble()));
    case Kind::String:
      return Node(plist_new_string(v.asString()->c_str()));
    case Kind::Data: {
      const objc::Data& d = *v.asData();
      return Node(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
    }
    case Kind::Date: {
      // plist_new_date takes int32 seconds; the binary form takes any double exactly.
      double since2001 = v.asDate()->sinceReferenceDate();
      uint64_t bits;
      std::memcpy(&bits, &since2001, sizeof bits);
      objc::Data object = {0x33};
      objc::Data payload = bigEndian(bits, 8);
      object.insert(object.end(), payload.begin(), payload.end());
      return nodeFromObject(object);
    }
    case Kind::Array: {
      Node array(plist_new_array());
      for (const objc::Value& item : *v.asArray()) {
        Node child = toNode(item);
        if (!child) return nullptr;
        plist_array_append_item(array.get(), child.release());
      }
      return array;
    }
    case Kind::Dictionary: {
      Node dict(plist_new_dict());
      for (const auto& [key, item] : *v.asDictionary()) {
        Node child = toNode(item);
        if (!child) return nullptr;
        plist_dict_set_item(dict.get(), key.c_str(), child.release());
      }
      return dict;
    }
    default:
      return nullptr;
  }
}

}  // namespace

Status checkBinaryPlistStructure(const objc::Data& data, const BinaryPlistLimits& limits) {
  if (auto e = BinaryChecker(data, limits).check()) return *e;
  return Ok{};
}

Status checkPlistValue(const objc::Value& value) {
  return checkValue(value);
}

Status checkPlistValueChange(const objc::Value& value, const objc::Value& checked) {
  return checkValue(value, &checked);
}

Result<objc::Value> readPlist(const objc::Data& data) {
  if (data.empty()) return corrupt("empty input");
  if (data.size() > std::numeric_limits<uint32_t>::max()) return corrupt("input too large");
  const char* bytes = reinterpret_cast<const char*>(data.data());
  uint32_t length = uint32_t(data.size());
  plist_t root = nullptr;
  if (plist_is_binary(bytes, length)) {
    if (Status s = checkBinaryPlistStructure(data); !s.ok()) return s.error();
    plist_from_bin(bytes, length, &root);
  } else {
    if (std::memchr(bytes, '\0', length)) return corrupt("NUL byte in XML");
    if (auto e = XmlChecker(std::string_view(bytes, length)).check()) return *e;
    plist_from_xml(bytes, length, &root);
  }
  if (!root) return corrupt("not a property list");
  Node owner(root);
  return toValue(root, "", 0);
}

Result<objc::Data> writePlist(const objc::Value& value, PlistFormat format) {
  if (Status s = checkPlistValue(value); !s.ok()) return s.error();
  if (format == PlistFormat::Xml) return internal::encodeXmlPlist(value);
  Node root = toNode(value);
  if (!root) return invalid("could not build the property list");
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(root.get(), &bytes, &length);
  if (!bytes || length == 0) {
    if (bytes) plist_to_bin_free(bytes);
    return invalid("could not encode the property list");
  }
  objc::Data out(reinterpret_cast<const uint8_t*>(bytes), reinterpret_cast<const uint8_t*>(bytes) + length);
  plist_to_bin_free(bytes);
  return out;
}

Result<objc::Data> writeXmlPlist(const objc::Value& value) {
  return writePlist(value, PlistFormat::Xml);
}
Result<objc::Data> writeBinaryPlist(const objc::Value& value) {
  return writePlist(value, PlistFormat::Binary);
}

Result<objc::Value> readPlistFile(const std::filesystem::path& path) {
  Result<objc::Data> data = readFile(path);
  if (!data.ok()) return data.error();
  Result<objc::Value> value = readPlist(*data);
  if (!value.ok()) {
    Error e = value.error();
    e.message += " in " + path.string();
    return e;
  }
  return value;
}

Status writePlistFileAtomically(const std::filesystem::path& path, const objc::Value& value,
                                PlistFormat format) {
  Result<objc::Data> data = writePlist(value, format);
  if (!data.ok()) {
    Error e = data.error();
    e.message += " (not written to " + path.string() + ")";
    return e;
  }
  return writeFileAtomically(path, *data);
}

Status writeCheckedPlistFileAtomically(const std::filesystem::path& path, const objc::Value& value,
                                       PlistEncodingMemo* memo) {
  if (memo) return writeBytesAtomically(path, internal::encodeXmlPlistInto(value, *memo));
  return writeFileAtomically(path, internal::encodeXmlPlist(value));
}

}  // namespace foundation
