/*
 * Drives a table through a fake data source and delegate and checks what it loads, reuses, selects
 * and deletes. One object, backed by an editable list of names, plays both roles and records the
 * callbacks it gets. The fixture hands it to a table that is not yet in a window, so a test
 * chooses the moment of the first load by adding the table. From there the tests change the names,
 * reload or delete rows, or send taps and swipes, then compare cells, frames and recorded
 * callbacks.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/objc/exception.h"
#include "platform/process.h"
#include "platform/uikit/application.h"
#include "platform/uikit/gesture.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view_driver.h"

namespace {

using uikit::IndexPath;

// Sections of names; rows dequeue "Row" cells and mark the row named `checked`, leaving the others as
// the cell came (as a screen that forgets to reset would).
struct Names : uikit::UITableViewDataSource, uikit::UITableViewDelegate {
  // A header title paired with the names of its rows. The callbacks index this without bounds
  // checks, so they rely on being asked for sections and rows within the counts reported here.
  std::vector<std::pair<std::string, std::vector<std::string>>> sections;
  std::string checked;
  std::vector<IndexPath> selections;
  std::vector<long> headersShown;
  // Goes up when the dequeue gave null and a cell had to be built, so a reload served wholly from
  // the pool leaves it unchanged.
  int cellsMade = 0;

  long numberOfSections(uikit::UITableView&) override { return static_cast<long>(sections.size()); }
  long numberOfRows(uikit::UITableView&, long s) override {
    return static_cast<long>(sections[static_cast<size_t>(s)].second.size());
  }
  std::optional<std::string> titleForHeader(uikit::UITableView&, long s) override {
    return sections[static_cast<size_t>(s)].first;
  }
  uikit::TableViewCellRef cellForRow(uikit::UITableView& table, IndexPath p) override {
    // The identifier must match the one given to withStyle below, because the pool is keyed by it.
    // No class is registered for it, so an empty pool gives null.
    uikit::TableViewCellRef cell = table.dequeueReusableCell("Row");
    if (!cell) {
      cell = uikit::UITableViewCell::withStyle(uikit::CellStyle::Subtitle, "Row");
      ++cellsMade;
    }
    const std::string& name = sections[static_cast<size_t>(p.section)].second[static_cast<size_t>(p.row)];
    cell->textLabel()->text = name;
    if (name == checked) cell->accessoryType = uikit::CellAccessoryType::Checkmark;
    return cell;
  }
  // Differs from the table's default rowHeight of 44, so the frame checks show that the delegate's
  // height was used.
  std::optional<double> heightForRow(uikit::UITableView&, IndexPath) override { return 60; }
  void willDisplayHeaderView(uikit::UITableView&, const uikit::ViewRef&, long s) override {
    headersShown.push_back(s);
  }
  void didSelectRow(uikit::UITableView&, IndexPath p) override { selections.push_back(p); }
};

// Members are built in this order and destroyed in reverse, so the process exists before the
// window and table and outlives them. The fixture holds the strong reference to the names that
// keeps them alive, since the table's is weak.
struct TableFixture {
  platform::Process process;
  uikit::WindowRef window = uikit::installMainWindow();
  uikit::TableViewRef table = uikit::make<uikit::UITableView>();
  std::shared_ptr<Names> names = std::make_shared<Names>();

  TableFixture() {
    table->setFrame(uikit::makeRect(0, 100, 390, 500));
    names->sections = {{"A", {"Ann", "Abe"}}, {"B", {"Bo"}}};
    table->setDataSource(names);
    table->setDelegate(names);
  }
};

// The expected y of 176 is within the table: it leaves out the table's own origin of 100, and a
// plain table adds no sectionHeaderTopPadding.
TEST(TableView, LoadsOnJoiningAWindowWithHeadersAndRowHeights) {
  TableFixture f;
  EXPECT_FALSE(f.table->hasLoaded());
  f.window->addSubview(f.table);
  ASSERT_TRUE(f.table->hasLoaded());
  EXPECT_EQ(f.table->numberOfSections(), 2);
  EXPECT_EQ(f.table->numberOfRows(0), 2);
  EXPECT_EQ(f.table->numberOfRows(1), 1);
  EXPECT_EQ(f.table->headerView(1)->textLabel()->text, "B");
  EXPECT_EQ(f.names->headersShown, (std::vector<long>{0, 1}));
  // Header, two rows, header, row: each under the one before.
  EXPECT_EQ(f.table->cellForRow({1, 0})->frame().origin.y, 28 + 60 + 60 + 28);
  EXPECT_EQ(f.table->cellForRow({1, 0})->frame().size.height, 60);
}

TEST(TableView, ReloadHandsOutTheSameCellsInRowOrderWithTheirOldState) {
  TableFixture f;
  // Set before the first load, so Ann's cell, the first one made, gets the checkmark.
  f.names->checked = "Ann";
  f.window->addSubview(f.table);
  uikit::TableViewCellRef first = f.table->cellForRow({0, 0});
  // Swaps the first two names. Cells return in row order, so the cell marked for Ann now serves
  // Abe and still carries the mark.
  f.names->sections = {{"A", {"Abe", "Ann"}}, {"B", {"Bo"}}};
  f.table->reloadData();
  EXPECT_EQ(f.names->cellsMade, 3) << "every cell came back from the pool";
  EXPECT_EQ(f.table->cellForRow({0, 0}), first);
  EXPECT_EQ(first->textLabel()->text, "Abe");
  EXPECT_EQ(first->accessoryType, uikit::CellAccessoryType::Checkmark)
      << "reuse resets nothing the screen set";
  // A grown list makes cells only for the rows the pool cannot serve.
  f.names->sections[1].second = {"Bo", "Bea", "Bill"};
  f.table->reloadData();
  // Five rows against three pooled cells: two new ones on top of the three already made.
  EXPECT_EQ(f.names->cellsMade, 5);
}

TEST(TableView, ReloadRowsAsksForThoseRowsOnly) {
  TableFixture f;
  f.window->addSubview(f.table);
  uikit::TableViewCellRef untouched = f.table->cellForRow({0, 0});
  // Changing the name alone alters no cell; the text is written when cellForRow runs again for
  // that row.
  f.names->sections[0].second[1] = "Amy";
  f.table->reloadRows({{0, 1}});
  EXPECT_EQ(f.table->cellForRow({0, 0}), untouched);
  EXPECT_EQ(f.table->cellForRow({0, 1})->textLabel()->text, "Amy");
}

// A tap on a row's text selects the row unless a tap recogniser above the table keeps the touch.
TEST(TableView, TappingARowSelectsItAndTellsTheDelegate) {
  struct Case {
    const char* name;
    bool recogniserAbove;
    bool cancelsTouches;
    bool selects;
    int recognised;
  };
  // The recogniser fires in both cases that have one; cancelsTouches alone decides whether the row
  // is selected as well.
  const Case cases[] = {
      {"no recogniser", false, false, true, 0},
      {"recogniser keeping touches", true, true, false, 1},
      {"recogniser passing touches on", true, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so selections recorded by one do not count in the next.
    TableFixture f;
    // The container fills the window and holds the table, which puts its recogniser above the row
    // in the view tree.
    auto container = uikit::make<uikit::UIView>();
    container->setFrame(f.window->bounds());
    int recognised = 0;
    if (c.recogniserAbove) {
      auto tapRecognizer = uikit::make<uikit::UITapGestureRecognizer>();
      tapRecognizer->cancelsTouchesInView = c.cancelsTouches;
      tapRecognizer->addAction([&](uikit::UIGestureRecognizer&) { ++recognised; });
      container->addGestureRecognizer(tapRecognizer);
    }
    container->addSubview(f.table);
    f.window->addSubview(container);
    // The tap reports success in all three cases, even when the recogniser keeps the touch from
    // the row.
    EXPECT_TRUE(uikit::tap(uikit::findViewWithText(f.window, "Bo")));
    EXPECT_EQ(recognised, c.recognised);
    EXPECT_EQ(f.names->selections.size(), c.selects ? 1u : 0u);
    EXPECT_EQ(f.table->cellForRow({1, 0})->selected, c.selects);
    if (c.selects) {
      EXPECT_EQ(f.names->selections[0], (IndexPath{1, 0}));
      f.table->deselectRow({1, 0}, true);
      EXPECT_FALSE(f.table->indexPathForSelectedRow());
    }
  }
}

TEST(TableView, HoldsItsDataSourceWeakly) {
  TableFixture f;
  std::weak_ptr<Names> gone = f.names;
  // Drops the last strong reference before the table joins the window, so the load finds no data
  // source and the section count stays 0.
  f.names.reset();
  EXPECT_TRUE(gone.expired());
  f.window->addSubview(f.table);
  EXPECT_EQ(f.table->numberOfSections(), 0);
}

}  // namespace

// Rows of the first section a swipe can delete; the commit removes the name and deletes its row.
struct Deletable : Names {
  std::vector<IndexPath> committed;
  bool canEditRow(uikit::UITableView&, IndexPath p) override { return p.section == 0; }
  std::optional<std::string> titleForDeleteConfirmationButton(uikit::UITableView&, IndexPath) override {
    return "删除";
  }
  void commitEditingStyle(uikit::UITableView& table, uikit::CellEditingStyle, IndexPath p) override {
    committed.push_back(p);
    auto& rows = sections[static_cast<size_t>(p.section)].second;
    // The name must go before deleteRows is called: the table counts the section again and raises
    // if it has not shrunk by the deleted row.
    rows.erase(rows.begin() + p.row);
    table.deleteRows({p});
  }
};

TEST(TableView, SwipeShowsTheDeleteButtonAndItsTapCommitsTheRowShownThen) {
  TableFixture f;
  // This local keeps the new source and delegate alive through the test. It replaces the fixture's
  // names before the table loads, working on its own copy of the sections.
  auto rows = std::make_shared<Deletable>();
  rows->sections = f.names->sections;
  f.table->setDataSource(rows);
  f.table->setDelegate(rows);
  f.window->addSubview(f.table);

  EXPECT_FALSE(uikit::swipeToDelete(uikit::findViewWithText(f.window, "Bo")));  // not editable
  // Abe is row 1 of section 0, which canEditRow allows. The editing style is not overridden, so
  // the delegate's default of Delete applies.
  ASSERT_TRUE(uikit::swipeToDelete(uikit::findViewWithText(f.window, "Abe")));
  uikit::ButtonRef button = f.table->deleteConfirmationButton();
  ASSERT_TRUE(button);
  EXPECT_EQ(button->currentTitle(), "删除");
  EXPECT_TRUE(button->isDescendantOf(*f.table->cellForRow({0, 1})));

  ASSERT_TRUE(uikit::tap(button));
  EXPECT_EQ(rows->committed, (std::vector<IndexPath>{{0, 1}}));
  EXPECT_FALSE(f.table->deleteConfirmationButton());
  ASSERT_EQ(f.table->numberOfRows(0), 1);
  EXPECT_EQ(f.table->cellForRow({0, 0})->textLabel()->text, "Ann");
  // Bo's row moves up by the deleted row's 60, from 176 to 116.
  EXPECT_EQ(f.table->cellForRow({1, 0})->frame().origin.y, 28 + 60 + 28);
}

TEST(TableView, DeletingRowsTheDataSourceStillCountsRaises) {
  TableFixture f;
  f.window->addSubview(f.table);
  // The names are unchanged, so the section still counts two rows after one is deleted.
  EXPECT_THROW(f.table->deleteRows({{0, 0}}), objc::Exception);
  // Row 5 is past the end of a two-row section and raises the same exception. After both failures
  // the table still reports two rows.
  EXPECT_THROW(f.table->deleteRows({{0, 5}}), objc::Exception);
  EXPECT_EQ(f.table->numberOfRows(0), 2);
}
