/*
 * Taps rows of the settings page and compares the dialogs the fixture records. The same two rows
 * run with and without the accepted agreement, so the outcome differs through that setting alone.
 */
#include "settings/page/settings_page_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/page/settings_page_testing.h"
#include "store/settings_keys.h"

namespace {

// The page's rows open the plugin's own screens, the agreement first until it was accepted.
TEST(SettingsPageScreens, RowsOpenTheListAndTheEditorAfterTheAgreement) {
  struct Case {
    const char* row;
    bool agreed;
    const char* shown;
  };
  const Case cases[] = {
      {"塔沃设置", true, "塔沃设置"},
      {"不发送时间段", true, "不发送时间段设置"},
      {"塔沃设置", false, "使用协议"},
      {"不发送时间段", false, "使用协议"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + (c.agreed ? "" : " before the agreement"));
    settings_testing::PageFixture f;
    f.store.setBool(c.agreed, TalvoSettingsKeyAgreementAccepted);
    f.openPage();
    // Drops whatever opening the page may have recorded, so the comparison sees just what the tap
    // causes.
    f.dialogs.clear();
    ASSERT_TRUE(f.tapText(c.row));
    EXPECT_EQ(f.dialogs, std::vector<std::string>{c.shown});
  }
}

}  // namespace
