// Small builders the kit's screens share: views, a system button and a plain table laid out by constraints.
// A control's action that calls a member function of its screen is ui/weak_action.h's.
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/controls.h"
#include "platform/uikit/table_view.h"
#include "platform/uikit/uikit.h"
#include "platform/uikit/view.h"

// The view, to be laid out by constraints rather than by its frame.
template <class T>
std::shared_ptr<T> TLLaidOut(std::shared_ptr<T> view) {
  view->translatesAutoresizingMaskIntoConstraints = false;
  return view;
}

inline uikit::ButtonRef TLSystemButton(const std::string& title) {
  uikit::ButtonRef button = uikit::UIButton::withType(uikit::UIButton::Type::System);
  button->setTitle(title);
  return TLLaidOut(button);
}

// A plain table laid out by constraints, its rows `rowHeight` high, whose data source and delegate is
// `owner` (held weakly, as UIKit does).
template <class T>
uikit::TableViewRef TLPlainTable(const std::shared_ptr<T>& owner, double rowHeight) {
  uikit::TableViewRef table = uikit::make<uikit::UITableView>();
  table->translatesAutoresizingMaskIntoConstraints = false;
  table->style = uikit::TableViewStyle::Plain;
  table->rowHeight = rowHeight;
  table->setDataSource(std::shared_ptr<uikit::UITableViewDataSource>(owner, owner.get()));
  table->setDelegate(std::shared_ptr<uikit::UITableViewDelegate>(owner, owner.get()));
  return table;
}
