#include "game/app/components.hpp"

#include "game/app/loading_screen.hpp"

namespace vorkan {

void RegisterGameComponents(engine::ComponentRegistry& registry) {
  registry.Add<LoadingScreen>("LoadingScreen").Field("messageObject", &LoadingScreen::messageObject);
}

}  // namespace vorkan
