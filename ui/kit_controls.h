// Small builders the kit's screens share: views and a system button laid out by constraints, and a tap action
// that calls a member function of a view held weakly (the window owns a shown screen, not its buttons).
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

// On touch-up-inside, calls `action` on the view while it lives.
template <class T>
void TLOnTap(const uikit::ButtonRef& button, std::weak_ptr<uikit::UIView> view, void (T::*action)()) {
  button->addAction(uikit::kControlEventTouchUpInside, [view = std::move(view), action] {
    if (auto self = std::dynamic_pointer_cast<T>(view.lock())) ((*self).*action)();
  });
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
