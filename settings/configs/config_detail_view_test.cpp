#include "settings/configs/config_detail_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/config_images.h"
#include "engine/engine_testing.h"
#include "engine/message_templates.h"
#include "engine/sent_marks.h"
#include "platform/foundation/file_system.h"
#include "platform/uikit/application.h"
#include "platform/uikit/label.h"
#include "platform/uikit/pickers.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_controller.h"
#include "platform/uikit/view_driver.h"
#include "platform/uikit/window_driver.h"
#include "ui/toast_testing.h"

namespace {

constexpr int64_t kPeer = 2001;

// The engine (account 1001, friends 2001-2003) at noon with a key window over a root screen, and the
// editor opened on a stored configuration of the friend 2001, driven as a user would.
struct Editor {
  Editor() { window->setRootViewController(root); }

  std::string uid() const { return e.userIdFor(kPeer); }
  // A stored configuration of the friend (the image modes with a stored image of their own).
  TalvoConfigRef stored(int64_t mode = TalvoPayloadModeText, const char* message = "早安") {
    return e.add(kPeer, mode, message);
  }
  std::shared_ptr<TalvoConfigDetailView> open(const TalvoConfigRef& config) {
    auto view = TalvoConfigDetailView::showWithConfig(config, [this] { ++updates; });
    e.sim().advanceBy(0.3);
    return view;
  }
  // The editor opened on a new stored configuration, and what was stored before.
  struct Opened {
    TalvoConfigRef config;
    TalvoConfigFields before;
    objc::Data fileBefore;
    std::shared_ptr<TalvoConfigDetailView> view;
  };
  Opened openStored(int64_t mode) {
    TalvoConfigRef config = stored(mode);
    Opened o{config, config->fields(), imageFile(), nullptr};
    o.view = open(config);
    return o;
  }
  // The caller's configuration, the stored one and the image file are as they were before the editor.
  void expectUnchanged(const Opened& o) {
    EXPECT_EQ(o.config->fields(), o.before) << "the caller's configuration";
    EXPECT_EQ(storedFields(), o.before) << "the stored configuration";
    EXPECT_EQ(imageFile(), o.fileBefore) << "the image file";
  }
  bool tap(const std::string& text) { return screen.tap(text); }
  // Taps "从相册选择" and picks the image.
  bool pick(const uikit::ImageRef& image) {
    if (!tap("从相册选择") || !uikit::pickImage(window, image)) return false;
    e.sim().advanceBy(0.5);
    return true;
  }
  static uikit::ImageRef grey(int width, int height) {
    return uikit::UIImage::filled(width, height, *uikit::UIColor::grey255(128));
  }
  // The toasts shown since the last call, until they have all gone.
  std::vector<std::string> toasts() {
    e.sim().advanceBy(10);
    std::vector<std::string> shown = toastLog.texts();
    toastLog.clear();
    return shown;
  }
  // The stored configuration of the friend, as the list holds it.
  TalvoConfigFields storedFields() {
    for (const TalvoConfigRef& c : e.manager.configs().getAllConfigs())
      if (c->userId() == uid()) return c->fields();
    ADD_FAILURE() << "no stored configuration";
    return {};
  }
  // The friend's image file, empty when there is none.
  objc::Data imageFile() {
    foundation::Result<objc::Data> bytes = foundation::readFile(
        ConfigImages::tl_imagesDirectory() / ConfigImages::tl_safeImageFileNameForUserId(uid()));
    return bytes ? *bytes : objc::Data{};
  }
  std::vector<std::string> sentTexts() {
    std::vector<std::string> out;
    for (const simhost::Message& m : e.messagesWith(kPeer))
      if (m.type == simhost::MessageType::Text) out.push_back(m.content.at("text").stringOr());
    return out;
  }
  static std::string selected(const uikit::SegmentedControlRef& control) {
    return control->titleForSegment(control->selectedSegmentIndex());
  }
  static bool shown(const uikit::ViewRef& view) { return uikit::isShown(*view); }

  engine_testing::SimulatedEngine e;
  uikit::WindowRef window = uikit::installMainWindow();
  uikit::ViewControllerRef root = uikit::make<uikit::UIViewController>();
  uikit::WindowDriver screen{window, e.sim()};
  ui_testing::ToastLog toastLog;
  int updates = 0;
};

TEST(Editor, OpensOnTheConfigurationWithTheSectionsOfItsMode) {
  struct Case {
    int64_t mode;
    const char* segment;
    bool textShown, imageShown;
    const char* imageLine;
  } cases[] = {{TalvoPayloadModeText, "仅文字", true, false, "尚未选择图片，点击下方「从相册选择」"},
               {TalvoPayloadModeTextThenImage, "文字+图", true, true, "8 × 6 px · 0.6 KB"},
               {TalvoPayloadModeImage, "仅图片", false, true, "8 × 6 px · 0.6 KB"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.segment);
    Editor f;
    TalvoConfigRef config = f.stored(c.mode, "1. 早安\n2. 晚安");
    config->setTextMode(TalvoTextModeDailyLine);
    config->setSequenceStart(c.mode == TalvoPayloadModeText ? -3 : 5);
    config->setDateTimeFormat("HH:mm");
    auto view = f.open(config);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->userIdLabel->text, f.uid());
    EXPECT_EQ(view->usernameField->text, "f2001");
    EXPECT_EQ(view->messageView->text, "1. 早安\n2. 晚安");
    EXPECT_EQ(Editor::selected(view->textModeControl), "每日随机");
    EXPECT_EQ(Editor::selected(view->modeControl), c.segment);
    EXPECT_EQ(view->sequenceStartField->text, c.mode == TalvoPayloadModeText ? "1" : "5")
        << "a stored start below 1 shows 1";
    EXPECT_EQ(view->dateTimeFormatField->text, "HH:mm");
    EXPECT_EQ(view->dateAnchorField->text, "");
    EXPECT_EQ(Editor::shown(view->textSectionStack), c.textShown);
    EXPECT_EQ(Editor::shown(view->imageSectionStack), c.imageShown);
    EXPECT_EQ(view->imageMetaLabel->text, c.imageLine);
    ASSERT_TRUE(f.tap("✕"));
    f.e.sim().advanceBy(0.3);
    EXPECT_FALSE(view->superview()) << "closed";
  }
}

TEST(Editor, WithoutAWindowShowsNothing) {
  engine_testing::SimulatedEngine e;
  EXPECT_FALSE(TalvoConfigDetailView::showWithConfig(e.add(kPeer), {}));
}

// The preview is today's text of what the form holds, recomputed with each edit (at noon, 2027-03-10).
TEST(Editor, PreviewFollowsTheTextAndTheTemplateFields) {
  std::string longText;
  for (int i = 0; i < 40; ++i) longText += "早上好";
  const std::string longPreview = "今日预览：" + longText;
  Editor f;
  auto view = f.open(f.stored());
  EXPECT_EQ(view->previewLabel->text, "今日预览：早安");
  struct Case {
    const char* message;
    const char* sequence;
    const char* anchor;
    const char* format;
    const char* preview;
  } cases[] = {
      {"第{n}次 {d}天", "", "", "", "今日预览：第1次 799天"},
      {"第{n}次", "0", "", "", "今日预览：第1次"},
      {"第{n}次", "-3", "", "", "今日预览：第1次"},
      {"第{n}次", "abc", "", "", "今日预览：第1次"},
      {"第{n}次", " 7", "", "", "今日预览：第7次"},
      {"第{n}次", "12abc", "", "", "今日预览：第12次"},
      {"第{n}次", "99999999999999999999", "", "", "今日预览：第999999999次"},
      {"{d}天", "", "2027-03-01", "", "今日预览：10天"},
      {"{d}天", "", "   ", "", "今日预览：799天"},
      {"{datetime}", "", "", "yyyy年MM月dd日", "今日预览：2027年03月10日"},
      {"{datetime}", "", "", "  ", "今日预览：2027-03-10 12:00:00"},
      {"{备注}好", "", "", "", "今日预览：小明好"},
      {"", "", "", "", "今日预览：（请填写文字内容）"},
      {longText.c_str(), "", "", "", longPreview.c_str()},  // a long text is shown whole
  };
  uikit::typeText(view->usernameField, "小明");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.message) + " / " + c.sequence + " / " + c.anchor + " / " + c.format);
    uikit::typeText(view->sequenceStartField, c.sequence);
    uikit::typeText(view->dateAnchorField, c.anchor);
    uikit::typeText(view->dateTimeFormatField, c.format);
    uikit::typeText(view->messageView, c.message);
    EXPECT_EQ(view->previewLabel->text, c.preview);
  }
}

// Each text mode previews what its send sends: the whole text, or the one line of today.
TEST(Editor, EachTextModePreviewsWhatItsTestSendSends) {
  Editor f;
  auto view = f.open(f.stored());
  uikit::typeText(view->messageView, "1. 早安\n2. 午安\n3. 晚安");
  EXPECT_EQ(view->previewLabel->text, "今日预览：1. 早安\n2. 午安\n3. 晚安");
  ASSERT_TRUE(f.tap("每日随机"));
  std::string line = view->previewLabel->text.substr(std::string("今日预览：").size());
  EXPECT_TRUE(line == "早安" || line == "午安" || line == "晚安") << line;
  ASSERT_TRUE(f.tap("测试发送"));
  f.e.sim().advanceBy(1);
  EXPECT_EQ(f.sentTexts(), std::vector<std::string>{"[测试消息] " + line});
  ASSERT_TRUE(f.tap("固定"));
  EXPECT_EQ(view->previewLabel->text, "今日预览：1. 早安\n2. 午安\n3. 晚安");
}

TEST(Editor, ChipsInsertTheirTokenAtTheCaretAndPresetsFillTheFormat) {
  Editor f;
  auto view = f.open(f.stored());
  struct Case {
    const char* name;
    std::string text;
    foundation::Range selection;
    const char* chip;
    std::string after;
    size_t caret;
  } cases[] = {
      {"no caret: at the end", "早安", {}, "序号{n}", "早安{n}", 5},
      {"caret past the end: at the end", "早安", {9, 0}, "天数{d}", "早安{d}", 5},
      {"caret inside", "早安", {1, 0}, "星期", "早{星期}安", 5},
      {"selection replaced", "早安朋友", {1, 2}, "备注", "早{备注}友", 5},
      {"after an emoji (two UTF-16 units)", "😀安", {2, 0}, "日期", "😀{datetime}安", 12},
      {"line break", "早安", {2, 0}, "换行", "早安\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->messageView->text = c.text;
    view->messageView->selectedRange = c.selection;
    ASSERT_TRUE(f.tap(c.chip));
    EXPECT_EQ(view->messageView->text, c.after);
    EXPECT_EQ(view->messageView->selectedRange, (foundation::Range{c.caret, 0}));
    EXPECT_TRUE(view->messageView->isFirstResponder());
  }
  view->insertTokenIntoMessageView("");
  EXPECT_EQ(view->messageView->text, "早安\n") << "an empty token inserts nothing";

  uikit::typeText(view->messageView, "{datetime}");
  ASSERT_TRUE(f.tap("中文"));
  EXPECT_EQ(view->dateTimeFormatField->text, "yyyy年MM月dd日 HH时mm分ss秒");
  EXPECT_EQ(view->previewLabel->text, "今日预览：2027年03月10日 12时00分00秒");
  ASSERT_TRUE(f.tap("年月日"));
  EXPECT_EQ(view->previewLabel->text, "今日预览：2027-03-10");
}

// A picked image shows with its size and turns "仅文字" into "文字+图" ("仅图片" stays); a cancelled pick
// changes nothing; nothing is written or stored before a save.
TEST(Editor, PickingAnImageShowsItAndWritesNothing) {
  struct Case {
    int64_t mode;
    const char* before;
    const char* after;
  } cases[] = {{TalvoPayloadModeText, "仅文字", "文字+图"}, {TalvoPayloadModeImage, "仅图片", "仅图片"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Editor f;
    Editor::Opened o = f.openStored(c.mode);
    auto& view = o.view;
    // The image section is reached through "文字+图" in text mode, and left again.
    if (c.mode == TalvoPayloadModeText) {
      ASSERT_TRUE(f.tap("文字+图"));
    }
    ASSERT_TRUE(f.tap("从相册选择"));
    ASSERT_TRUE(uikit::cancelPicker(f.window));
    f.e.sim().advanceBy(0.5);
    EXPECT_FALSE(view->imageDirty) << "a cancelled pick changes nothing";
    ASSERT_TRUE(f.tap(c.before));
    EXPECT_EQ(Editor::shown(view->imageSectionStack), c.mode != TalvoPayloadModeText);

    view->pickImage();  // as "从相册选择" does; in text mode its button is hidden
    ASSERT_TRUE(uikit::pickImage(f.window, Editor::grey(64, 48)));
    f.e.sim().advanceBy(0.5);
    EXPECT_EQ(Editor::selected(view->modeControl), c.after);
    EXPECT_TRUE(Editor::shown(view->imageSectionStack));
    EXPECT_EQ(view->previewView->image->pixelWidth(), 64);
    EXPECT_EQ(view->imageMetaLabel->text.substr(0, std::string("64 × 48 px · ").size()), "64 × 48 px · ");
    f.expectUnchanged(o);
  }
}

TEST(Editor, ALibraryThatCannotBeReachedSaysSo) {
  Editor f;
  uikit::UIImagePickerController::setSourceTypeAvailable(
      uikit::UIImagePickerController::SourceType::PhotoLibrary, false);
  f.open(f.stored(TalvoPayloadModeTextThenImage));
  ASSERT_TRUE(f.tap("从相册选择"));
  EXPECT_FALSE(uikit::openPicker(f.window));
  EXPECT_EQ(f.toasts(), std::vector<std::string>{"无法访问相册"});
}

// Every check runs before anything is written: a refused save leaves the stored configuration and its
// image file as they were, a picked image included.
TEST(Editor, SaveChecksThePayloadBeforeWritingAnything) {
  struct Case {
    const char* name;
    int64_t storedMode;
    const char* segment;
    const char* textMode;
    const char* text;
    bool pick;
    const char* refusal;  // nullptr: saved
  } cases[] = {
      {"text only, empty text", TalvoPayloadModeText, "仅文字", "固定", "", false, "请填写文字内容"},
      {"text only, blanks", TalvoPayloadModeText, "仅文字", "固定", "  \n ", false, "请填写文字内容"},
      {"daily lines without a line", TalvoPayloadModeText, "仅文字", "每日随机", "1. \n2.  ", false,
       "请填写文字内容"},
      {"text and image, picked image, empty text", TalvoPayloadModeTextThenImage, "文字+图", "固定", "", true,
       "请填写文字内容"},
      {"text and image without an image", TalvoPayloadModeText, "文字+图", "固定", "早安", false,
       "请选择图片"},
      {"image only without an image", TalvoPayloadModeText, "仅图片", "固定", "", false, "请选择图片"},
      {"image only, stored image, empty text", TalvoPayloadModeImage, "仅图片", "固定", "", false, nullptr},
      {"image only, picked image, empty text", TalvoPayloadModeText, "仅图片", "固定", "", true, nullptr},
      {"text and image, stored image", TalvoPayloadModeTextThenImage, "文字+图", "固定", "晚安", false,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor f;
    Editor::Opened o = f.openStored(c.storedMode);
    auto& view = o.view;
    // The text first: "仅图片" hides it.
    f.tap("文字+图");
    uikit::typeText(view->messageView, c.text);
    f.tap(c.textMode);
    if (c.pick) {
      ASSERT_TRUE(f.pick(Editor::grey(32, 32)));
    }
    f.tap(c.segment);
    ASSERT_TRUE(f.tap("保存"));
    if (c.refusal) {
      EXPECT_EQ(f.toasts(), std::vector<std::string>{c.refusal});
      EXPECT_TRUE(view->superview()) << "the editor stays open with the input";
      EXPECT_EQ(view->messageView->text, c.text);
      f.expectUnchanged(o);
    } else {
      EXPECT_EQ(f.toasts(), std::vector<std::string>{"配置已保存"});
      EXPECT_FALSE(view->superview());
      EXPECT_EQ(f.storedFields().message, std::optional<std::string>(c.text));
      EXPECT_TRUE(o.config->hasConfiguredImage());
      if (c.pick) {
        EXPECT_NE(f.imageFile(), o.fileBefore) << "the picked image written on save";
      }
    }
  }
}

TEST(Editor, AnImageThatCannotBeWrittenStoresNothing) {
  Editor f;
  Editor::Opened o = f.openStored(TalvoPayloadModeImage);
  ASSERT_TRUE(f.pick(uikit::UIImage::systemImageNamed("photo")));  // no pixels: no JPEG of it
  ASSERT_TRUE(f.tap("保存"));
  EXPECT_EQ(f.toasts(), std::vector<std::string>{"图片保存失败"});
  EXPECT_TRUE(o.view->superview());
  f.expectUnchanged(o);
}

// A save copies the edit into the caller's configuration (which the list holds), writes the picked image,
// forgets today's sent state of the friend, tells the caller and closes.
TEST(Editor, SaveStoresTheEditClearsTodayAndCloses) {
  Editor f;
  TalvoConfigRef config = f.stored(TalvoPayloadModeText, "早安");
  config->setEnabled(false);
  f.e.manager.configs().addTalvoConfig(config);
  f.e.manager.sentMarks().markMessageSentForUserId(f.uid());
  auto view = f.open(config);
  uikit::typeText(view->usernameField, "小明");
  uikit::typeText(view->messageView, "第{n}天");
  uikit::typeText(view->sequenceStartField, "3");
  uikit::typeText(view->dateAnchorField, " 2027-01-01 ");
  uikit::typeText(view->dateTimeFormatField, " ");
  ASSERT_TRUE(f.tap("每日随机"));
  ASSERT_TRUE(f.tap("文字+图"));
  ASSERT_TRUE(f.pick(Editor::grey(20, 10)));
  EXPECT_EQ(f.updates, 0);
  ASSERT_TRUE(f.tap("保存"));
  EXPECT_EQ(f.toasts(), std::vector<std::string>{"配置已保存"});

  TalvoConfigFields saved = config->fields();
  EXPECT_EQ(saved.username, std::optional<std::string>("小明"));
  EXPECT_EQ(saved.message, std::optional<std::string>("第{n}天"));
  EXPECT_EQ(saved.payloadMode, TalvoPayloadModeTextThenImage);
  EXPECT_EQ(saved.textMode, TalvoTextModeDailyLine);
  EXPECT_EQ(saved.sequenceStart, 3);
  EXPECT_EQ(saved.dateCounterAnchor, std::optional<std::string>("2027-01-01"));
  EXPECT_EQ(saved.dateTimeFormat, std::nullopt);
  EXPECT_EQ(saved.imageRelativePath,
            std::optional<std::string>(ConfigImages::tl_safeImageFileNameForUserId(f.uid())));
  EXPECT_FALSE(saved.enabled) << "the switch is the list's, not the editor's";
  EXPECT_EQ(f.storedFields(), saved);
  EXPECT_EQ(uikit::UIImage::imageWithData(f.imageFile())->pixelWidth(), 20);
  EXPECT_FALSE(f.e.manager.sentMarks().isMessageSentTodayForUserId(f.uid()));
  EXPECT_EQ(f.updates, 1);
  EXPECT_FALSE(view->superview());
}

// Each edit the editor offers is saved, and nothing else changes: the saved configuration is the stored one
// with exactly the edited fields changed, however many fields the configuration has. The switch is the
// list's: turned on meanwhile, it stays on.
TEST(Editor, SavesEveryFieldItEditsAndKeepsTheRest) {
  struct Case {
    const char* name;
    int64_t storedMode;
    std::function<void(Editor&, TalvoConfigDetailView&, TalvoConfig&)> edit;
    std::function<void(TalvoConfigFields&, const Editor&)> expect;
  } cases[] = {
      {"name", TalvoPayloadModeText,
       [](Editor&, TalvoConfigDetailView& v, TalvoConfig&) { uikit::typeText(v.usernameField, "小明"); },
       [](TalvoConfigFields& f, const Editor&) { f.username = "小明"; }},
      {"message", TalvoPayloadModeText,
       [](Editor&, TalvoConfigDetailView& v, TalvoConfig&) { uikit::typeText(v.messageView, "晚安"); },
       [](TalvoConfigFields& f, const Editor&) { f.message = "晚安"; }},
      {"payload mode", TalvoPayloadModeTextThenImage,
       [](Editor& e, TalvoConfigDetailView&, TalvoConfig&) { ASSERT_TRUE(e.tap("仅图片")); },
       [](TalvoConfigFields& f, const Editor&) { f.payloadMode = TalvoPayloadModeImage; }},
      {"text mode", TalvoPayloadModeText,
       [](Editor& e, TalvoConfigDetailView&, TalvoConfig&) { ASSERT_TRUE(e.tap("每日随机")); },
       [](TalvoConfigFields& f, const Editor&) { f.textMode = TalvoTextModeDailyLine; }},
      {"sequence start", TalvoPayloadModeText,
       [](Editor&, TalvoConfigDetailView& v, TalvoConfig&) { uikit::typeText(v.sequenceStartField, "3"); },
       [](TalvoConfigFields& f, const Editor&) { f.sequenceStart = 3; }},
      {"date anchor", TalvoPayloadModeText,
       [](Editor&, TalvoConfigDetailView& v, TalvoConfig&) {
         uikit::typeText(v.dateAnchorField, "2027-01-01");
       },
       [](TalvoConfigFields& f, const Editor&) { f.dateCounterAnchor = "2027-01-01"; }},
      {"date format", TalvoPayloadModeText,
       [](Editor&, TalvoConfigDetailView& v, TalvoConfig&) {
         uikit::typeText(v.dateTimeFormatField, "MM月dd日");
       },
       [](TalvoConfigFields& f, const Editor&) { f.dateTimeFormat = "MM月dd日"; }},
      {"image and its mode", TalvoPayloadModeText,
       [](Editor& e, TalvoConfigDetailView&, TalvoConfig&) {
         ASSERT_TRUE(e.tap("文字+图"));
         ASSERT_TRUE(e.pick(Editor::grey(20, 10)));
       },
       [](TalvoConfigFields& f, const Editor& e) {
         f.payloadMode = TalvoPayloadModeTextThenImage;
         f.imageRelativePath = ConfigImages::tl_safeImageFileNameForUserId(e.uid());
       }},
      {"the list's switch meanwhile", TalvoPayloadModeText,
       [](Editor&, TalvoConfigDetailView&, TalvoConfig& caller) { caller.setEnabled(!caller.enabled()); },
       [](TalvoConfigFields& f, const Editor&) { f.enabled = !f.enabled; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor f;
    TalvoConfigRef config = f.stored(c.storedMode);
    TalvoConfigFields expected = config->fields();
    c.expect(expected, f);
    auto view = f.open(config);
    c.edit(f, *view, *config);
    ASSERT_TRUE(f.tap("保存"));
    EXPECT_EQ(f.toasts(), std::vector<std::string>{"配置已保存"});
    EXPECT_EQ(config->fields(), expected);
    EXPECT_EQ(f.storedFields(), expected);
  }
}

// A stored text mode neither segment names sends the whole text: it shows and is saved as "固定", never as
// the index of no segment; a sequence start is held to its range, as stored and as typed.
TEST(Editor, SavesWhatItShowsForValuesBeyondItsControls) {
  struct Case {
    int64_t textMode;
    int64_t sequenceStart;
    const char* typed;  // into the sequence field; nullptr leaves it as shown
    const char* shownStart;
    int64_t savedStart;
  } cases[] = {
      {5, 9223372036854775807, nullptr, "999999999", TalvoSequenceStartMax},
      {-1, 12, "99999999999999999999", "12", TalvoSequenceStartMax},
      {0, 12, "1000000000", "12", TalvoSequenceStartMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.textMode);
    Editor f;
    TalvoConfigRef config = f.stored(TalvoPayloadModeText, "第{n}次");
    config->setTextMode(c.textMode);
    config->setSequenceStart(c.sequenceStart);
    auto view = f.open(config);
    EXPECT_EQ(Editor::selected(view->textModeControl), "固定");
    EXPECT_EQ(view->sequenceStartField->text, c.shownStart);
    if (c.typed) uikit::typeText(view->sequenceStartField, c.typed);
    ASSERT_TRUE(f.tap("保存"));
    EXPECT_EQ(config->textMode(), TalvoTextModeWhole);
    EXPECT_EQ(config->sequenceStart(), c.savedStart);
    EXPECT_EQ(f.storedFields(), config->fields());
  }
}

// Closing with "✕" keeps what was stored: the configuration, its image file and the caller's object,
// whatever the segments, fields and image buttons did meanwhile.
TEST(Editor, CancelLeavesTheConfigurationAndItsImageAsTheyWere) {
  struct Case {
    const char* name;
    bool clear;
    bool pick;
  } cases[] = {
      {"cleared image", true, false}, {"picked image", false, true}, {"cleared, then picked", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Editor f;
    Editor::Opened o = f.openStored(TalvoPayloadModeImage);
    ASSERT_FALSE(o.fileBefore.empty());
    auto& view = o.view;
    ASSERT_TRUE(f.tap("文字+图"));
    ASSERT_TRUE(f.tap("每日随机"));
    uikit::typeText(view->usernameField, "别人");
    uikit::typeText(view->messageView, "改了");
    if (c.clear) {
      ASSERT_TRUE(f.tap("清除图片"));
      EXPECT_EQ(Editor::selected(view->modeControl), "仅文字");
      EXPECT_FALSE(Editor::shown(view->imageSectionStack));
      ASSERT_TRUE(f.tap("文字+图"));
      EXPECT_EQ(view->imageMetaLabel->text, "尚未选择图片，点击下方「从相册选择」");
    }
    if (c.pick) {
      ASSERT_TRUE(f.pick(Editor::grey(16, 16)));
    }
    ASSERT_TRUE(f.tap("✕"));
    f.e.sim().advanceBy(0.3);
    EXPECT_FALSE(view->superview());
    f.expectUnchanged(o);
    EXPECT_EQ(f.updates, 0);
  }
}

TEST(Editor, AClearedImageIsDeletedOnSave) {
  Editor f;
  auto view = f.open(f.stored(TalvoPayloadModeImage));
  ASSERT_TRUE(f.tap("清除图片"));
  EXPECT_FALSE(f.imageFile().empty()) << "not before the save";
  uikit::typeText(view->messageView, "只发文字");
  ASSERT_TRUE(f.tap("保存"));
  EXPECT_EQ(f.toasts(), std::vector<std::string>{"配置已保存"});
  EXPECT_TRUE(f.imageFile().empty());
  EXPECT_EQ(f.storedFields().imageRelativePath, std::nullopt);
  EXPECT_EQ(f.storedFields().payloadMode, TalvoPayloadModeText);
}

// A test send stores the edit and sends it marked as a test, the image-only one too: nothing of it counts
// as the day's send (no sent marks of the configuration, no text or sequence recorded). The caller is not
// told and the editor stays open.
TEST(Editor, TestSendStoresTheEditAndSendsItAsATest) {
  struct Case {
    int64_t mode;
    std::vector<std::string> texts;
    size_t images;
  } cases[] = {{TalvoPayloadModeText, {"[测试消息] 晚安 第1次"}, 0},
               {TalvoPayloadModeTextThenImage, {"[测试消息] 晚安 第1次"}, 1},
               {TalvoPayloadModeImage, {}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Editor f;
    TalvoConfigRef config = f.stored(c.mode);
    auto view = f.open(config);
    // An image-only configuration shows no text to edit; its display name goes with the test.
    bool hasText = c.mode != TalvoPayloadModeImage;
    if (hasText) uikit::typeText(view->messageView, "晚安 第{n}次");
    uikit::typeText(view->usernameField, "小明");
    ASSERT_TRUE(f.tap("测试发送"));
    EXPECT_EQ(f.toasts(), std::vector<std::string>{"已触发测试发送"});
    EXPECT_EQ(f.sentTexts(), c.texts);
    EXPECT_EQ(f.e.count(kPeer, simhost::MessageType::Image), c.images);
    EXPECT_EQ(f.storedFields().message, std::optional<std::string>(hasText ? "晚安 第{n}次" : "早安"));
    EXPECT_EQ(f.storedFields().username, std::optional<std::string>("小明"));
    EXPECT_TRUE(view->superview());
    EXPECT_EQ(f.updates, 0);

    SentMarks& marks = f.e.manager.sentMarks();
    EXPECT_FALSE(marks.tl_isPayloadSentTodayForConfig(*config));
    EXPECT_FALSE(marks.tl_hasImageSentTodayBoolMarkForConfig(*config));
    EXPECT_FALSE(marks.tl_storedImageCoverMD5ForConfig(*config));
    EXPECT_EQ(f.e.manager.templates().tl_completedSendCountForConfig(*config), 0);
    EXPECT_FALSE(
        f.e.manager.templates().tl_storedResolvedMessageForConfig(*config, SentMarks::getTodayDateString()));
  }
}

// Today's sent state stays through a test send; a save forgets it so that the changed message can go out.
TEST(Editor, TestSendKeepsTodaysMarksAndSaveClearsThem) {
  Editor f;
  TalvoConfigRef config = f.stored();
  SentMarks& marks = f.e.manager.sentMarks();
  marks.tl_markPayloadSentTodayForConfig(*config);
  f.open(config);
  ASSERT_TRUE(f.tap("测试发送"));
  f.e.sim().advanceBy(3);
  EXPECT_TRUE(marks.tl_isPayloadSentTodayForConfig(*config));
  ASSERT_TRUE(f.tap("保存"));
  EXPECT_FALSE(marks.tl_isPayloadSentTodayForConfig(*config));
}

}  // namespace
