// The host's image view, registered in the current runtime under the host's name:
//   BDImageView (a UIImageView)  -bd_setImageWithURL:alternativeURLs:placeholder:options:config:blocks:
//                      ("v@:@@@q@@"): shows the placeholder at once, then, World::avatarLoadSeconds later on
//                      the main queue, the loaded image (UIImage::systemImageNamed of "avatar:<url>"). A
//                      newer call on the same view supersedes a load still under way; a nil or empty URL
//                      loads nothing. Setting the image directly supersedes nothing.
// Needs UIKit installed. Faults come from objc::faults (SimHost's helpers).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "simhost/world.h"

namespace simhost {

class ImageViewClasses {
 public:
  explicit ImageViewClasses(std::shared_ptr<World> world);

  bool install();

  // Every URL asked for, in order ("" for none).
  std::vector<std::string> loadsAsked() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace simhost
