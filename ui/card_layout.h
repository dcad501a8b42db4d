// The layout the kit's list cards share: a card 350 × 500 centred in its view, with a row of two buttons of
// equal width along its bottom (20 pt inside its sides and above its bottom, 44 pt high, 15 pt apart).
// Answers the constraints for the caller to activate together with its own.
#pragma once

#include <vector>

#include "platform/uikit/layout.h"
#include "platform/uikit/view.h"

std::vector<uikit::ConstraintRef> TLListCardConstraints(uikit::UIView& card, uikit::UIView& view,
                                                        uikit::UIView& leftButton,
                                                        uikit::UIView& rightButton);
