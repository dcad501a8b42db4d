#include "platform/foundation/plist_xml_writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace foundation {

struct PlistEncodingMemo::Impl {
  // A collection or data the encoding wrote: its text is text[begin, end), its descendants' entries follow
  // it up to `after`.
  struct Entry {
    objc::Value held;  // keeps the storage, and so its address, from being reused
    int depth = 0;
    size_t begin = 0, end = 0, after = 0;
  };
  // The text of each entry of a dictionary directly under the top one: when that dictionary changes (a bucket
  // of flags given one entry more, say), the entries that did not change are copied from this text.
  struct EntryTexts {
    objc::Value held;                              // the dictionary the spans are of
    size_t begin = 0;                              // where its text begins
    std::vector<std::pair<size_t, size_t>> spans;  // each entry's text, key included, in its order
  };
  using EntryTextsByKey = std::map<std::string, EntryTexts, std::less<>>;

  std::string text;
  std::vector<Entry> entries;
  // Each entry's storage with the entry, in the order of the storage's address: found by a binary search.
  std::vector<std::pair<const void*, size_t>> index;
  // By the key of each dictionary under the top one.
  EntryTextsByKey entryTexts;
  // The buffers of the encoding before the last, kept empty for the next one: a settings file is rewritten
  // on every change, and fresh buffers of its size would cost new pages each time.
  std::string spareText;
  std::vector<Entry> spareEntries;

  const Entry* find(const void* storage, size_t* at) const {
    auto it = std::lower_bound(index.begin(), index.end(), std::make_pair(storage, size_t{0}),
                               [](const auto& a, const auto& b) { return std::less<>()(a.first, b.first); });
    if (it == index.end() || it->first != storage) return nullptr;
    *at = it->second;
    return &entries[it->second];
  }
};

PlistEncodingMemo::PlistEncodingMemo() : impl_(std::make_unique<Impl>()) {}
PlistEncodingMemo::~PlistEncodingMemo() = default;

namespace internal {

namespace {

using MemoEntry = PlistEncodingMemo::Impl::Entry;
using EntryTexts = PlistEncodingMemo::Impl::EntryTexts;
using EntryTextsByKey = PlistEncodingMemo::Impl::EntryTextsByKey;

constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
constexpr std::string_view kFooter = "</plist>\n";
// Base64 lines of data are kept this long, as the platform's writer does.
constexpr size_t kBase64Line = 68;
// The fewest entries of a dictionary under the top one whose entries' texts are kept: a smaller one costs
// less to encode again than its texts cost to note at every write.
constexpr size_t kEntryTextsFrom = 64;

class XmlWriter {
 public:
  // With `last`, the collections and data it wrote are copied from its text; `written` collects this
  // encoding's below the top value.
  XmlWriter(std::string& out, const PlistEncodingMemo::Impl* last = nullptr,
            std::vector<MemoEntry>* written = nullptr, EntryTextsByKey* entryTexts = nullptr)
      : out_(out), last_(last), written_(written), entryTexts_(entryTexts) {}

  void value(const objc::Value& v, int depth) {
    if (written_ && depth > 0) {
      if (const void* storage = memoStorage(v)) return memoized(v, storage, depth);
    }
    plain(v, depth);
  }

  // What the memo keeps the text of: a non-empty collection or data, by its shared immutable storage; null
  // for the rest, which cost no more to encode than to look up.
  static const void* memoStorage(const objc::Value& v) {
    if (const objc::Data* bytes = v.asData()) return bytes->empty() ? nullptr : bytes;
    return v.count() > 0 ? collectionStorage(v) : nullptr;
  }

 private:
  // A value through the memo: the last encoding's text when it wrote this storage at this depth, with the
  // entries of what it holds moved to where the text now sits.
  void memoized(const objc::Value& v, const void* storage, int depth) {
    size_t slot = written_->size();
    size_t first = 0;
    if (const MemoEntry* found = last_->find(storage, &first); found && found->depth == depth) {
      size_t at = out_.size();
      out_.append(last_->text, found->begin, found->end - found->begin);
      for (size_t i = first; i < found->after; ++i) {
        MemoEntry moved = last_->entries[i];
        moved.begin = at + (moved.begin - found->begin);
        moved.end = at + (moved.end - found->begin);
        moved.after = slot + (moved.after - first);
        written_->push_back(std::move(moved));
      }
      // The entries' texts go with it, when it stays under the same key (and these are that copy's texts).
      const EntryTexts* before = entryTextsBefore(depth);
      if (before && sameStorage(before->held, v) && before->begin == found->begin) {
        EntryTexts& texts = (*entryTexts_)[*topKey_];
        texts.held = v;
        texts.begin = at;
        for (auto [begin, end] : before->spans)
          texts.spans.emplace_back(at + (begin - found->begin), at + (end - found->begin));
      }
      return;
    }
    written_->push_back(MemoEntry{v, depth, out_.size(), 0, 0});
    plain(v, depth);
    (*written_)[slot].end = out_.size();
    (*written_)[slot].after = written_->size();
  }

  void plain(const objc::Value& v, int depth) {
    using Kind = objc::Value::Kind;
    switch (v.kind()) {
      case Kind::Bool:
        indent(depth);
        out_ += *v.asBool() ? "<true/>\n" : "<false/>\n";
        return;
      case Kind::Int:
        element(depth, "integer", number(*v.asInt()));
        return;
      case Kind::UInt:
        element(depth, "integer", number(*v.asUInt()));
        return;
      case Kind::Double:
        element(depth, "real", real(*v.asDouble()));
        return;
      case Kind::String:
        indent(depth);
        out_ += "<string>";
        escaped(*v.asString());
        out_ += "</string>\n";
        return;
      case Kind::Date:
        element(depth, "date", date(v.asDate()->secondsSince1970));
        return;
      case Kind::Data:
        data(*v.asData(), depth);
        return;
      case Kind::Array: {
        const objc::Array& items = *v.asArray();
        if (items.empty()) return element(depth, "array/");
        element(depth, "array");
        for (const objc::Value& item : items) value(item, depth + 1);
        element(depth, "/array");
        return;
      }
      case Kind::Dictionary: {
        const objc::Dictionary& entries = *v.asDictionary();
        if (entries.empty()) return element(depth, "dict/");
        const size_t begin = out_.size();
        element(depth, "dict");
        if (depth == 1 && topKey_ && entryTexts_ && entries.size() >= kEntryTextsFrom) {
          entriesKeepingTexts(v, entries, begin);
        } else {
          for (const auto& [key, item] : entries) {
            if (depth == 0) topKey_ = &key;
            entry(key, item, depth + 1);
          }
          if (depth == 0) topKey_ = nullptr;
        }
        element(depth, "/dict");
        return;
      }
      default:
        return;  // checkPlistValue refused it before writing began
    }
  }

  void entry(const std::string& key, const objc::Value& item, int depth) {
    indent(depth);
    out_ += "<key>";
    escaped(key);
    out_ += "</key>\n";
    value(item, depth);
  }

  // The last encoding's entry texts of the dictionary under the top one's key now being written.
  const EntryTexts* entryTextsBefore(int depth) const {
    if (depth != 1 || !topKey_ || !entryTexts_) return nullptr;
    auto found = last_->entryTexts.find(*topKey_);
    return found == last_->entryTexts.end() ? nullptr : &found->second;
  }

  static bool sameStorage(const objc::Value& a, const objc::Value& b) {
    return memoStorage(a) == memoStorage(b);
  }

  // Whether two values that the memo does not keep are written as the same text: the same kind and the same
  // content (a number's kind decides its element; -0.0 is written apart from 0.0).
  static bool sameLeafText(const objc::Value& a, const objc::Value& b) {
    using Kind = objc::Value::Kind;
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
      case Kind::Bool:
        return *a.asBool() == *b.asBool();
      case Kind::Int:
        return *a.asInt() == *b.asInt();
      case Kind::UInt:
        return *a.asUInt() == *b.asUInt();
      case Kind::Double:
        return std::bit_cast<uint64_t>(*a.asDouble()) == std::bit_cast<uint64_t>(*b.asDouble());
      case Kind::Date:
        return std::bit_cast<uint64_t>(a.asDate()->secondsSince1970) ==
               std::bit_cast<uint64_t>(b.asDate()->secondsSince1970);
      case Kind::String:
        return *a.asString() == *b.asString();
      default:
        return a.count() == 0 && b.count() == 0;  // an empty collection or data; the rest go by storage
    }
  }

  // A dictionary under the top one, its entries' texts noted; an entry the last encoding wrote with the same
  // key and a value of the same text is copied from it.
  void entriesKeepingTexts(const objc::Value& dictionary, const objc::Dictionary& entries, size_t begin) {
    const EntryTexts* before = entryTextsBefore(1);
    EntryTexts& texts = (*entryTexts_)[*topKey_];
    texts.held = dictionary;
    texts.begin = begin;
    texts.spans.reserve(entries.size());
    const objc::Dictionary* old = before ? before->held.asDictionary() : nullptr;
    auto at = old ? old->begin() : objc::Dictionary::const_iterator();
    size_t oldIndex = 0;
    for (const auto& [key, item] : entries) {
      const size_t entryBegin = out_.size();
      if (old) {
        while (at != old->end() && at->first < key) ++at, ++oldIndex;
        if (at != old->end() && at->first == key && sameLeafText(at->second, item)) {
          auto [from, to] = before->spans[oldIndex];
          out_.append(last_->text, from, to - from);
          texts.spans.emplace_back(entryBegin, out_.size());
          continue;
        }
      }
      entry(key, item, 2);
      texts.spans.emplace_back(entryBegin, out_.size());
    }
  }

  void indent(int depth) { out_.append(size_t(depth), '\t'); }

  // "<tag>\n" alone on its line.
  void element(int depth, std::string_view tag) {
    indent(depth);
    out_ += '<';
    out_ += tag;
    out_ += ">\n";
  }

  void element(int depth, std::string_view tag, std::string_view text) {
    indent(depth);
    out_ += '<';
    out_ += tag;
    out_ += '>';
    out_ += text;
    out_ += "</";
    out_ += tag;
    out_ += ">\n";
  }

  void escaped(std::string_view s) {
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      const char* entity = nullptr;
      switch (s[i]) {
        case '&':
          entity = "&amp;";
          break;
        case '<':
          entity = "&lt;";
          break;
        case '>':
          entity = "&gt;";
          break;
        default:
          continue;
      }
      out_.append(s.substr(start, i - start));
      out_ += entity;
      start = i + 1;
    }
    out_.append(s.substr(start));
  }

  template <class Int>
  static std::string number(Int n) {
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    return std::string(buf, end);
  }

  // The shortest text that reads back as the same double; the spellings of the platform's writer for the
  // rest.
  static std::string real(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
    char buf[32];
    auto end = std::to_chars(buf, buf + sizeof buf, d).ptr;
    return std::string(buf, end);
  }

  // ISO 8601 in UTC, whole seconds, as XML property lists store dates.
  // Only dates within the years 1 to 9999 reach here (the plist checks refuse others); any other is written
  // at the nearest end of that span, so that the conversion below stays defined.
  static std::string date(double secondsSince1970) {
    if (!(secondsSince1970 >= objc::Date::kStorableFrom)) secondsSince1970 = objc::Date::kStorableFrom;
    if (secondsSince1970 >= objc::Date::kStorableUntil) secondsSince1970 = objc::Date::kStorableUntil - 1;
    std::time_t t = std::time_t(std::floor(secondsSince1970));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
  }

  // Base64 in lines of kBase64Line characters, each indented; every line but the last holds whole groups.
  void data(const objc::Data& bytes, int depth) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static_assert(kBase64Line % 4 == 0);
    constexpr size_t kBytesPerLine = kBase64Line / 4 * 3;
    element(depth, "data");
    char line[kBase64Line];
    for (size_t from = 0; from < bytes.size(); from += kBytesPerLine) {
      const size_t to = std::min(bytes.size(), from + kBytesPerLine);
      char* at = line;
      for (size_t i = from; i < to; i += 3) {
        uint32_t chunk = uint32_t(bytes[i]) << 16;
        if (i + 1 < to) chunk |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < to) chunk |= bytes[i + 2];
        *at++ = kAlphabet[(chunk >> 18) & 63];
        *at++ = kAlphabet[(chunk >> 12) & 63];
        *at++ = i + 1 < to ? kAlphabet[(chunk >> 6) & 63] : '=';
        *at++ = i + 2 < to ? kAlphabet[chunk & 63] : '=';
      }
      indent(depth);
      out_.append(line, size_t(at - line));
      out_ += '\n';
    }
    element(depth, "/data");
  }

  std::string& out_;
  const PlistEncodingMemo::Impl* last_;
  std::vector<MemoEntry>* written_;
  EntryTextsByKey* entryTexts_;
  const std::string* topKey_ = nullptr;  // the top dictionary's key whose value is being written
};

objc::Data bytesOf(std::string_view text) {
  const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
  return objc::Data(begin, begin + text.size());
}

}  // namespace

objc::Data encodeXmlPlist(const objc::Value& value, PlistEncodingMemo* memo) {
  if (memo) return bytesOf(encodeXmlPlistInto(value, *memo));
  std::string text;
  text.reserve(4096);
  text += kHeader;
  XmlWriter(text).value(value, 0);
  text += kFooter;
  return bytesOf(text);
}

std::string_view encodeXmlPlistInto(const objc::Value& value, PlistEncodingMemo& memo) {
  PlistEncodingMemo::Impl& last = memo.impl();
  std::string text = std::move(last.spareText);
  std::vector<MemoEntry> written = std::move(last.spareEntries);
  text.clear();
  text.reserve(last.text.size() + 4096);
  written.reserve(last.entries.size() + 16);
  PlistEncodingMemo::Impl::EntryTextsByKey entryTexts;
  text += kHeader;
  XmlWriter(text, &last, &written, &entryTexts).value(value, 0);
  text += kFooter;
  std::swap(last.text, text);
  std::swap(last.entries, written);
  std::swap(last.entryTexts, entryTexts);
  last.spareText = std::move(text);
  last.spareEntries = std::move(written);
  last.spareEntries.clear();  // lets go of the storage the encoding before held
  last.index.clear();
  last.index.reserve(last.entries.size());
  for (size_t i = 0; i < last.entries.size(); ++i)
    last.index.emplace_back(XmlWriter::memoStorage(last.entries[i].held), i);
  std::sort(last.index.begin(), last.index.end(),
            [](const auto& a, const auto& b) { return std::less<>()(a.first, b.first); });
  return last.text;
}

}  // namespace internal

}  // namespace foundation
