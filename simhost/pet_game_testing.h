// simhost::PetEdit, for tests: one pet of the game as a copy that a test reads and changes through `->`
// (`edit->freeChance = false`), written back whole, under the server's lock, when the edit ends. An edit kept
// while the plugin runs would put back what the pet was before the run: keep one to a statement.
#pragma once

#include <cstdint>

#include "simhost/pet_game_server.h"

namespace simhost {

class PetEdit {
 public:
  PetEdit(PetGameServer& server, int64_t shortId)
      : server_(server), shortId_(shortId), pet_(server.pet(shortId)) {}
  PetEdit(const PetEdit&) = delete;
  PetEdit& operator=(const PetEdit&) = delete;
  ~PetEdit() { server_.setPet(shortId_, pet_); }

  PetState* operator->() { return &pet_; }

 private:
  PetGameServer& server_;
  int64_t shortId_;
  PetState pet_;
};

}  // namespace simhost
