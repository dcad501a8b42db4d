/*
 * Taps the settings page's other rows and follows each into its dialog, sheet, picker or link,
 * checking the titles announced, the stored values and what the page shows afterwards. Each case
 * of a table opens a page of its own, so the list of dialogs holds only what that case caused.
 * Checks that take time finish when the test moves the simulated clock on. Whether the usage
 * agreement is stored beforehand matters: the keyword row asks for it first, while the contact row
 * works without it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/pasteboard.h"
#include "platform/uikit/pickers.h"
#include "settings/page/settings_page_sections.h"
#include "settings/page/settings_page_testing.h"
#include "store/settings_keys.h"
#include "ui/input_dialog.h"
#include "ui/toast.h"

namespace {

using objc::Value;
using settings_testing::PageFixture;

// The frontmost input field of the window (the dialog's), or null.
uikit::TextFieldRef inputField(const uikit::WindowRef& window) {
  uikit::TextFieldRef found;
  for (const uikit::ViewRef& v : uikit::allViews(window)) {
    // There is no early exit: a later match replaces an earlier one, so the last visible field in
    // the view order wins.
    if (auto field = std::dynamic_pointer_cast<uikit::UITextField>(v); field && uikit::isShown(*field))
      found = field;
  }
  return found;
}

TEST(SettingsPageRows, EachTapRowOpensItsDialogSheetOrScreen) {
  struct Case {
    const char* title;
    // Empty for the feedback row, which opens a link and no dialog; the block after the loop
    // checks that link.
    std::vector<std::string> dialogs;
  };
  const Case cases[] = {
      {"我的ID", {"我的用户ID"}},
      {"检测发送状态", {"检测发送状态"}},
      {"ID查询关键词", {"设置ID查询关键词"}},
      {"分享分组管理", {"分享分组管理"}},
      {"插件备份与恢复", {"插件备份与恢复"}},
      {"关于插件", {"关于塔沃"}},
      {"Bug反馈或建议", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    PageFixture f;
    f.store.setBool(true, TalvoSettingsKeyAgreementAccepted);
    f.openPage();
    ASSERT_TRUE(f.tapText(c.title));
    EXPECT_EQ(f.dialogs, c.dialogs);
  }
  // The agreement is left unaccepted here, so this also shows that the contact link opens without
  // it.
  PageFixture f;
  f.openPage();
  ASSERT_TRUE(f.tapText("Bug反馈或建议"));
  ASSERT_EQ(uikit::UIApplication::sharedApplication()->openedURLs().size(), 1u);
  EXPECT_EQ(uikit::UIApplication::sharedApplication()->openedURLs()[0].url, kTalvoContactURL);
}

TEST(SettingsPageRows, TheAboutDialogTellsTheVersionAndWhatThePluginDoes) {
  std::string about = tl::settingsAboutText();
  // rfind with position 0 can match only at the start, so this checks that the text begins with
  // the version and the thanks.
  EXPECT_EQ(about.rfind("版本: 塔沃 v1.2-2\n感谢使用塔沃插件\n\n作者: ", 0), 0u);
  for (const char* line :
       {"\n公众号: ", "\n\n基于开源项目QIXX框架开发\n感谢QIXX，感谢Orvel开源\n\n功能说明:\n",
        "• 支持数据备份与恢复\n\n本插件仅供学习交流使用\n请遵守相关法律法规"}) {
    EXPECT_NE(about.find(line), std::string::npos) << line;
  }
}

TEST(SettingsPageRows, TheIdDialogCopiesOnlyARealId) {
  struct Case {
    const char* name;
    // Left empty in the first case, which uses the simulated account as it comes; an empty
    // std::function must not be called, so it is tested before use.
    std::function<void(PageFixture&)> setUp;
    const char* message;
    std::optional<std::string> copied;
  };
  const Case cases[] = {
      {"the host's id", {}, "1001", "1001"},
      {"no id", [](PageFixture& f) { f.engine.host.world().account().userId = 0; }, "未获取", std::nullopt},
      {"the tracker raises",
       [](PageFixture& f) { f.engine.host.makeMethodRaise("TTTrackerProxy", "userID"); }, "获取失败",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageFixture f;
    std::vector<std::string> messages;
    // Collects the messages, since the title is the same in all three cases, and takes only
    // dialogs being shown, so that closing one adds no second entry.
    uikit::setDialogListener([&](bool shown, const uikit::DialogAnnouncement& d) {
      if (shown) messages.push_back(d.message);
    });
    f.openPage();
    if (c.setUp) c.setUp(f);  // after the page is built: the tap reads the id again
    ASSERT_TRUE(f.tapText("我的ID"));
    EXPECT_EQ(messages, std::vector<std::string>{c.message});
    ASSERT_TRUE(f.tapText("复制"));
    // In the two cases without an id the dialog shows a substitute text, and tapping copy must
    // leave the pasteboard empty, not put that text on it.
    EXPECT_EQ(uikit::UIPasteboard::generalPasteboard()->string, c.copied);
  }
}

TEST(SettingsPageRows, ANewKeywordShowsInItsRowAndTheFooterAtOnce) {
  struct Case {
    const char* typed;
    const char* detail;
  };
  // The first keyword must keep its outer and inner spaces; the empty one must bring back the
  // default "查询id".
  for (const Case& c : {Case{" 找 我 ", " 找 我 "}, Case{"", "查询id"}}) {
    SCOPED_TRACE(c.typed);
    PageFixture f;
    f.store.setBool(true, TalvoSettingsKeyAgreementAccepted);
    f.openPage();
    ASSERT_TRUE(f.tapText("ID查询关键词"));
    uikit::TextFieldRef field = inputField(f.window);
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text, "查询id");
    ASSERT_TRUE(uikit::typeText(field, c.typed));
    ASSERT_TRUE(f.tapText("确定"));
    // *c.typed is the first character, which is zero for the empty string; clearing the field is
    // therefore expected to remove the stored value.
    EXPECT_EQ(f.store.stringForKey(TalvoSettingsKeyIDQueryKeyword),
              *c.typed ? std::optional<std::string>(c.typed) : std::nullopt);
    EXPECT_FALSE(uikit::tappableViewsWithText(f.window, c.detail).empty()) << "the row shows it";
    std::string footer = "发送\"" + std::string(c.detail) + "\"获取用户ID";
    // The footer quotes the keyword, so it has to change with it. The model is checked first, then
    // the table drawn from it, which could still show the old text.
    EXPECT_EQ(objc::valueForKey(f.sections()[1], "sectionFooterTitle"), Value(footer));
    EXPECT_FALSE(uikit::tappableViewsWithText(f.window, footer).empty()) << "the table shows it";
  }
}

TEST(SettingsPageRows, TheKeywordWaitsForTheAgreement) {
  PageFixture f;
  f.openPage();
  ASSERT_TRUE(f.tapText("ID查询关键词"));
  EXPECT_EQ(f.dialogs, std::vector<std::string>{"使用协议"}) << "the agreement, not the keyword dialog";
}

TEST(SettingsPageRows, TheDiagnosisSheetRunsEachCheckAfterItsConfirmation) {
  struct Case {
    const char* action;
    // The two actions that resend more than the items found unsent need a second confirmation; the
    // other two start at once.
    const char* confirmTitle;  // nullptr: no confirmation
    const char* confirmButton;
    const char* progress;
  };
  const Case cases[] = {
      {"仅检测", nullptr, nullptr, "正在核对聊天记录，请稍候"},
      {"检测并补发未发送项", nullptr, nullptr, "正在核对并准备补发，请稍候"},
      {"检测并补发无法核对项", "强制补发无法核对项？", "仍要补发", "正在核对并强制补发，请稍候"},
      {"手动补发全部", "手动补发全部？", "全部重发", "正在核对并准备全部重发，请稍候"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    PageFixture f;
    f.openPage();
    ASSERT_TRUE(f.tapText("检测发送状态"));
    ASSERT_TRUE(f.tapText(c.action));
    std::vector<std::string> expected = {"检测发送状态"};
    if (c.confirmTitle) {
      expected.push_back(c.confirmTitle);
      EXPECT_EQ(f.dialogs, expected);
      // The progress text must not be there yet, which proves that the check waits for the second
      // button and not just that a dialog is up.
      EXPECT_FALSE(uikit::findViewWithText(f.window, c.progress)) << "nothing runs before the confirmation";
      ASSERT_TRUE(f.tapText(c.confirmButton));
    }
    EXPECT_TRUE(uikit::findViewWithText(f.window, c.progress));
    // Ten simulated seconds let the check end and its result dialog appear. No configuration is
    // set up, so all four actions end with the same message.
    f.engine.sim().advanceBy(10);
    expected.push_back("今日实际发送状态");
    EXPECT_EQ(f.dialogs, expected);
    EXPECT_TRUE(uikit::findViewWithText(f.window, "当前账号没有已启用的塔沃配置"));
  }
}

TEST(SettingsPageRows, TheBackupSheetExportsAndRestores) {
  PageFixture f;
  f.openPage();
  for (const char* action : {"备份配置", "恢复配置"}) {
    SCOPED_TRACE(action);
    ASSERT_TRUE(f.tapText("插件备份与恢复"));
    ASSERT_TRUE(f.tapText(action));
    auto picker =
        std::dynamic_pointer_cast<uikit::UIDocumentPickerViewController>(uikit::openPicker(f.window));
    ASSERT_TRUE(picker);
    // Only the backup's picker carries files to export. Comparing the two booleans also checks the
    // reverse, that the restore picker has none.
    EXPECT_EQ(!picker->exportURLs.empty(), std::string(action) == "备份配置");
    // Both actions share one page, so the picker has to be closed and the page settled before the
    // sheet can be opened again.
    ASSERT_TRUE(uikit::cancelPicker(f.window));
    f.settle();
  }
}

}  // namespace
