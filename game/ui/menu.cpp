/*
 * Connects the menu's buttons to their handlers and moves its decoration. MenuCtrl::Start
 * registers the interface actions with references that test false once the menu is gone, and a
 * press then reaches the matching Btn method. Each Update compares the step in Z and the service's
 * answer with what the skip button last showed, and touches the button only on a change. A watched
 * battle runs as a separate process, so starting one leaves the menu scene loaded. MenuV and
 * CopyIt work independently of MenuCtrl.
 */
#include "game/ui/menu.hpp"

#include <charconv>

#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/core/random.hpp"
#include "engine/core/scene.hpp"
#include "engine/core/transform.hpp"
#include "engine/platform/detached_process.hpp"
#include "engine/platform/device.hpp"
#include "engine/ui/ui.hpp"
#include "game/net/internet.hpp"
#include "game/state/z.hpp"

namespace vorkan {

void MenuCtrl::Start() {
  auto* ui = engine().Service<engine::Ui>();
  if (!ui) return;  // headless tests without an interface call BtnLoadScene directly
  engine::Ref<MenuCtrl> self(std::static_pointer_cast<MenuCtrl>(shared_from_this()));
  ui->RegisterAction("BtnLoadScene", [self](const std::string& argument) {
    if (!self) return;  // the menu scene is gone; a stale button press does nothing
    int id = -1;
    const char* end = argument.data() + argument.size();
    auto [ptr, ec] = std::from_chars(argument.data(), end, id);
    // from_chars stops at the first character it cannot use and still reports success, so ptr must
    // also have reached the end: "3" gives 3, "3a" is refused although 3 was read, and an empty
    // argument fails through ec.
    if (ec != std::errc() || ptr != end) {
      engine::log::Error("BtnLoadScene: \"{}\" is not a scene build index", argument);
      return;
    }
    self->BtnLoadScene(id);
  });
  ui->RegisterAction("BtnWatch", [self](const std::string&) {
    if (self) self->BtnWatch();
  });
  ui->RegisterAction("BtnSkipTutorial", [self](const std::string&) {
    if (self) self->BtnSkipTutorial();
  });
  ShowSkipTutorial();
}

void MenuCtrl::Update() {
  ShowSkipTutorial();
}

bool MenuCtrl::StepKnown() {
  // Until the service's first user-data answer the step is only what this process assumed; a
  // skip then could hand a player who finished long ago the starting army over their own.
  return !Internet::singleton || !Internet::singleton->manageuser.empty();
}

// skipShown_ starts empty and so equals neither true nor false: the first call goes on to set the
// button, and later calls return early until the result flips.
void MenuCtrl::ShowSkipTutorial() {
  const bool shown = StepKnown() && Z::tutorial <= 27;
  if (shown == skipShown_) return;
  skipShown_ = shown;
  // Found while it still shows: a hidden object is not found by name.
  if (!skipButton_) skipButton_ = scene().Find("btnSkipTutorial");
  if (skipButton_) skipButton_->SetActive(shown);
}

void MenuCtrl::BtnSkipTutorial() {
  if (Z::tutorial > 27) return;
  if (!StepKnown()) {
    engine::log::Info("tutorial skip ignored: the service has not told the step yet");
    return;
  }
  engine::log::Info("tutorial skipped at step {}", Z::tutorial);
  // Has to read the step before the next line overwrites it: a skip at step 1 sets the flag, one
  // at step 5 does not, and both end at 28.
  if (Z::tutorial < 2) starterArmyDue = true;
  Z::tutorial = 28;
  ShowSkipTutorial();
}

std::vector<std::string> MenuCtrl::WatchCommand(const std::filesystem::path& program_dir,
                                                const std::filesystem::path& data_dir) const {
  std::vector<std::string> argv{
      (program_dir / "vorkan-sim").string(), "--watch", "--blue", watchBlue, "--red", watchRed};
  if (!watchBase.empty()) {
    argv.push_back("--red-base");
    argv.push_back(watchBase);
  }
  // The player's settings (window size, volumes) hold in the watched battle too.
  if (!data_dir.empty()) {
    argv.push_back("--data");
    argv.push_back(data_dir.string());
  }
  return argv;
}

bool MenuCtrl::BtnWatch() {
  if (watchBlue.empty() || watchRed.empty()) {
    engine::log::Error("BtnWatch: the menu names no armies to watch");
    return false;
  }
  std::error_code ec;
  // With the error code passed in, a failed lookup does not throw; dir is then empty and the
  // search goes on to FindProgram.
  const auto self_path = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::filesystem::path dir = ec ? std::filesystem::path{} : self_path.parent_path();
  if (dir.empty() || !std::filesystem::exists(dir / "vorkan-sim")) {
    auto found = engine::FindProgram("vorkan-sim");
    if (!found) {
      engine::log::Error("BtnWatch: vorkan-sim is neither beside the game nor on the PATH");
      return false;
    }
    dir = found->parent_path();
  }
  const auto* device = engine().Service<engine::Device>();
  return engine::SpawnDetached(
      WatchCommand(dir, device ? device->dataDir() : std::filesystem::path{}));
}

void MenuCtrl::BtnLoadScene(int id) {
  if (!engine().HasScene(id)) {
    engine::log::Error("BtnLoadScene: no scene with build index {}", id);
    return;
  }
  engine().LoadScene(id);
}

void MenuV::Start() {
  engine::log::Info("MenuV speed {}", speed);
  // The draw is written back into speed, which Update then uses: a set speed of 100 becomes a
  // value from 50 to 100.
  speed = engine::Random::Range(speed / 2, speed);
  engine::Vector3 p = transform().position();
  p.x = static_cast<float>(engine::Random::Range(-maxPosX, maxPosX));
  transform().SetPosition(p);
}

void MenuV::Update() {
  engine::Vector3 p = transform().position();
  p.x += speed * time().deltaTime;
  // The overshoot is dropped, not carried over: with maxPosX 100, a step from 99 to 102 restarts
  // at -100.
  if (p.x > static_cast<float>(maxPosX)) p.x = static_cast<float>(-maxPosX);
  transform().SetPosition(p);
}

void CopyIt::CopyToClipboard(engine::Engine& engine, std::string_view s) {
  auto* device = engine.Service<engine::Device>();
  if (!device) {
    engine::log::Error("CopyToClipboard: no device service; nothing copied");
    return;
  }
  device->SetClipboard(s);
}

}  // namespace vorkan
