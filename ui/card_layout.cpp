#include "ui/card_layout.h"

std::vector<uikit::ConstraintRef> TLListCardConstraints(uikit::UIView& card, uikit::UIView& view,
                                                        uikit::UIView& left, uikit::UIView& right) {
  return {
      card.centerXAnchor().equalTo(view.centerXAnchor()),
      card.centerYAnchor().equalTo(view.centerYAnchor()),
      card.widthAnchor().equalToConstant(350),
      card.heightAnchor().equalToConstant(500),
      left.leadingAnchor().equalTo(card.leadingAnchor(), 20),
      left.bottomAnchor().equalTo(card.bottomAnchor(), -20),
      left.heightAnchor().equalToConstant(44),
      left.widthAnchor().equalTo(right.widthAnchor()),
      right.trailingAnchor().equalTo(card.trailingAnchor(), -20),
      right.bottomAnchor().equalTo(card.bottomAnchor(), -20),
      right.heightAnchor().equalToConstant(44),
      right.leadingAnchor().equalTo(left.trailingAnchor(), 15),
  };
}
