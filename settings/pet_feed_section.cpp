#include "settings/pet_feed_section.h"

void TLAppendPetFeedSettingsRows(objc::Array& /*rows*/, const tl::SettingsRefresh& /*refresh*/) {
  // The pet-feed rows come with the pet-feed screens.
}
