#pragma once
// LoadGame: the loading scene's start-up. It initialises the game state, asks the service for
// the current game version and then either offers the update (the installed version is older)
// or starts the first requests (building list, attack report, user data, army record) and loads
// the scene with build index `nextScene`. While the check cannot reach the service it shows the
// error and when it tries again, and offers to play offline on the embedded service when the
// program has one (ServiceLink::startEmbedded). Main thread only.
#include <string>

#include "engine/core/component.hpp"
#include "engine/core/ref.hpp"

namespace vorkan::engine {
class GameObject;
}

namespace vorkan {

class Internet;

class LoadGame : public engine::ComponentOf<LoadGame> {
 public:
  // Appended to the error text while the service cannot be reached.
  static constexpr const char* kCheckConnection = "\n\n Check your Internet connection";

  engine::Ref<Internet> internet;  // the long-lived client (found as Internet::singleton)
  int versionSrv = 99999999;       // the service's version number
  int version = -100;              // the installed one, from Z.version
  // Scene objects, by name: the update button, the message line, the retry line and the
  // offline button. They must be active when the scene starts; LoadGame hides the buttons.
  std::string btnUpdate = "btnUpdate";
  std::string txtMessage = "Message";
  std::string txtRetry = "Retry";
  std::string btnOffline = "btnOffline";
  int nextScene = 1;

  void Start() override;
  void Update() override;

  // Opens the game's store page (the desktop page, else the iOS one).
  void BtnUpdate();
  // Switches to the embedded service and checks again at once.
  void BtnOffline();

  bool updateOffered() const { return updateOffered_; }
  bool finished() const { return finished_; }

 private:
  void Check();
  void OnVersion(bool ok, const std::string& text);
  bool OfflineOffered() const;
  void SetText(const engine::Ref<engine::GameObject>& object, const std::string& text);
  void Show(const engine::Ref<engine::GameObject>& object, bool visible);

  // Found once at Start, while still active (a search skips hidden objects).
  engine::Ref<engine::GameObject> update_, message_, retry_, offline_;

  bool checking_ = false;
  bool updateOffered_ = false;
  bool finished_ = false;
};

}  // namespace vorkan
