// The scenario's "petGame" section and the chat steps: the pet game's state per friend (the conversation's
// short id, both sides' windows and last feeds, the free chance, the spark balance, foods, closeness
// behaviours, spark tasks, the versions feed/get accepts), scripted answers per endpoint, and the thread the
// bridge answers on. PetGameStage puts it into each launch's simulated host (the game keeps its state from
// one launch to the next, as a server does), reports every pet-game request as a "request" event, and gives
// the game's state at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/objc/value.h"
#include "simhost/pet_game_server.h"

namespace simhost {
class SimHost;
}  // namespace simhost

namespace cli {

struct ScenarioPet {
  int64_t friendUid = 0;
  std::optional<int64_t> shortId;  // the conversation's short id; the host's own when absent
  simhost::PetState state;         // times as seconds since 1970
};

struct ScenarioPetScript {
  std::string path;
  simhost::CannedAnswer answer;
};

struct ScenarioPetGame {
  std::vector<ScenarioPet> pets;
  std::vector<ScenarioPetScript> script;
  simhost::AnswerThread answerThread = simhost::AnswerThread::HostThread;
};

// Reads the section at `path` (throws BadField naming the bad field).
ScenarioPetGame readPetGame(const objc::Value& v, const std::string& path, const std::string& zone);

class PetGameStage {
 public:
  using Emit =
      std::function<void(std::string event, std::vector<std::pair<std::string, objc::Value>> fields)>;

  // Gives the host's game the section's pets and script at the first launch, the state the last process left
  // at a later one, and reports its requests through `emit`.
  void attach(simhost::SimHost& host, const ScenarioPetGame& game, Emit emit);
  // Keeps the game's state as the process ends.
  void detach(simhost::SimHost& host);
  // The game's state at the end, per conversation short id, with the section's names and local times of
  // `zone` ("none" for no time); nil when the game has no pet.
  objc::Value finalState(simhost::SimHost* running, const std::string& zone) const;

 private:
  std::optional<std::map<int64_t, simhost::PetState>> saved_;
  std::map<int64_t, int64_t> friendByShortId_;
};

}  // namespace cli
