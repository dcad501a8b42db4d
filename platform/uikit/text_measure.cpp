/*
 * Estimates the size of UTF-8 text from fixed per-character widths, without loading a font. A
 * measurer installed for the process takes over completely; otherwise the text is split at line
 * breaks, each paragraph is cut into words, spaces and wide characters, and these are placed
 * greedily to get a line count and a widest line. The installed measurer is shared state behind a
 * mutex.
 */
#include "platform/uikit/text_measure.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process.h"

namespace uikit {
namespace {

struct MeasureState {
  std::mutex mutex;
  TextMeasurer measurer;
};

MeasureState& measureState() {
  return platform::Process::current().singleton<MeasureState>(
      [] { return std::make_unique<MeasureState>(); });
}

// The next code point of UTF-8 text (a bad byte counts as one character).
char32_t nextCodePoint(std::string_view text, size_t& i) {
  auto byte = static_cast<unsigned char>(text[i++]);
  if (byte < 0x80) return byte;
  // The lead byte gives the number of bytes that follow, and the mask keeps its payload bits. For
  // E6 97 A9, `extra` is 2 and the mask 0x0F, so cp goes 0x6, 0x197, 0x65E9. The size check in the
  // loop stops a sequence cut off by the end of the text.
  int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
  char32_t cp = byte & (0x3F >> extra);
  for (int k = 0; k < extra && i < text.size(); ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  return cp;
}

// Advance in ems.
double advance(char32_t c) {
  if (c == ' ') return 0.26;
  if (c >= 0x80) return 1.0;
  // Tested before the capitals so that 'I' gets 0.28 and not 0.66. Values from 0x80 up have
  // already returned, so the cast to char loses nothing.
  if (std::string_view(".,:;'!|ilIj()[]").find(static_cast<char>(c)) != std::string_view::npos) return 0.28;
  if (c >= 'A' && c <= 'Z') return 0.66;
  if (c == 'm' || c == 'w' || c == 'M' || c == 'W') return 0.85;
  return 0.55;
}

// A CJK character or other wide symbol: a line may break before and after it.
bool breaksAnywhere(char32_t c) {
  return c >= 0x2E80;
}

// A word (or one wide character, or one space) and its width.
struct Token {
  double width;
  bool space;
};

std::vector<Token> tokenize(std::string_view paragraph, double em) {
  std::vector<Token> tokens;
  // True while the last token is a word that can still grow. With an em of 10, "ab 早" gives a word
  // of 11, a space of 2.6 and a wide character of 10.
  bool inWord = false;
  for (size_t i = 0; i < paragraph.size();) {
    char32_t c = nextCodePoint(paragraph, i);
    double w = advance(c) * em;
    if (c == ' ' || breaksAnywhere(c)) {
      tokens.push_back({w, c == ' '});
      inWord = false;
    } else if (inWord) {
      tokens.back().width += w;
    } else {
      tokens.push_back({w, false});
      inWord = true;
    }
  }
  return tokens;
}

// Greedy wrapping: the number of lines and the widest line (trailing spaces not counted).
std::pair<int, double> wrap(const std::vector<Token>& tokens, double width) {
  // Starts at 1 so that an empty paragraph, such as a blank line, still takes up a line.
  int lines = 1;
  // `line` is the position with spaces included, `content` the position after the last word.
  // Recording `content` is what leaves trailing spaces out.
  double widest = 0, line = 0, content = 0;
  for (const Token& t : tokens) {
    if (t.space) {
      if (content > 0) line += t.width;
      continue;
    }
    if (content > 0 && line + t.width > width) {
      widest = std::max(widest, content);
      ++lines;
      line = content = 0;
    }
    double w = t.width;
    // With a width of 100, a word of 250 fills two lines and leaves 50 on a third. The `width > 0`
    // test is needed because subtracting a zero width would never end the loop.
    while (content == 0 && w > width && width > 0) {  // a word wider than a line breaks where it must
      widest = width;
      ++lines;
      w -= width;
    }
    line += w;
    content = line;
  }
  return {lines, std::max(widest, content)};
}

Size builtIn(std::string_view text, const UIFont& font, double width, bool multiline) {
  double em = font.pointSize() * (font.weight() >= kFontWeightSemibold ? 1.05 : 1.0);
  int lines = 0;
  double widest = 0;
  size_t start = 0;
  while (true) {
    size_t end = multiline ? text.find('\n', start) : std::string_view::npos;
    std::string_view paragraph =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Single-line text gets a width too large to wrap at, and its line breaks are measured like
    // other characters.
    auto [n, w] = wrap(tokenize(paragraph, em), multiline ? width : 1e12);
    lines += n;
    widest = std::max(widest, w);
    if (end == std::string_view::npos) break;
    // A final line break leaves an empty last paragraph, so "a\n" counts as two lines.
    start = end + 1;
  }
  return {widest, lines * lineHeight(font)};
}

}  // namespace

double lineHeight(const UIFont& font) {
  return font.pointSize() * 1.1934;
}

Size boundingRectWithSize(std::string_view text, Size size, unsigned options, const FontRef& font) {
  FontRef f = font ? font : UIFont::systemFont(12);
  bool multiline = (options & kStringDrawingUsesLineFragmentOrigin) != 0;
  TextMeasurer custom;
  {
    MeasureState& s = measureState();
    std::lock_guard lock(s.mutex);
    // Copied under the lock and called after it is released, so a measurer may itself measure text
    // or install another without deadlock.
    custom = s.measurer;
  }
  if (custom) return custom(text, *f, multiline ? size.width : 1e9);
  // Empty text has no height in multiline mode but keeps one line's height otherwise, about 14.32
  // at size 12.
  if (text.empty()) return {0, multiline ? 0 : lineHeight(*f)};
  return builtIn(text, *f, size.width, multiline);
}

void setTextMeasurer(TextMeasurer measurer) {
  MeasureState& s = measureState();
  std::lock_guard lock(s.mutex);
  s.measurer = std::move(measurer);
}

}  // namespace uikit
