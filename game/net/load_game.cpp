/*
 * Runs the loading scene as a small state machine driven by three flags. Start prepares the state
 * and the scene objects, then Check sends the version request and hands OnVersion to it as the
 * callback. While checking_ is set, Update reads the client's retry state and turns it into text.
 * OnVersion clears the flag and ends in one of three ways: refused, update offered or finished.
 * BtnOffline can redirect the client in mid-check, or start a new check after a refusal.
 */
#include "game/net/load_game.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/platform/config.hpp"
#include "engine/platform/device.hpp"
#include "engine/platform/settings_store.hpp"
#include "engine/ui/ui.hpp"
#include "engine/ui/widgets.hpp"
#include "game/net/internet.hpp"
#include "game/net/service_link.hpp"
#include "game/net/wire_number.hpp"
#include "game/state/z.hpp"

namespace vorkan {

namespace {
// Saturates instead of narrowing, so a version number too big for int becomes the largest int and
// still compares as newer rather than wrapping to a negative one.
int ToInt(int64_t v) {
  return static_cast<int>(
      std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
}  // namespace

void LoadGame::Start() {
  auto* store = engine().Service<engine::SettingsStore>();
  auto* device = engine().Service<engine::Device>();
  if (store && device) {
    // Has to come before Check, because OnVersion reads Z::version to compare it with the
    // service's number.
    Z::Init(*store, *device);
  } else {
    engine::log::Error("loading scene without stored settings or device facts");
  }
  // An empty name gives an empty Ref, which Show and SetText ignore, so a scene can leave out a
  // widget by clearing its name.
  const auto find = [this](const std::string& name) {
    return name.empty() ? engine::Ref<engine::GameObject>{} : engine().Find(name);
  };
  update_ = find(btnUpdate);
  message_ = find(txtMessage);
  retry_ = find(txtRetry);
  offline_ = find(btnOffline);
  // Hiding comes after all four lookups, since a search would no longer find a hidden object.
  Show(update_, false);
  Show(offline_, false);
  SetText(retry_, "");
  if (auto* ui = engine().Service<engine::Ui>()) {
    // The handlers run long after Start returns, so they hold a Ref and test it at each press
    // instead of capturing a bare this.
    engine::Ref<LoadGame> self(std::static_pointer_cast<LoadGame>(shared_from_this()));
    ui->RegisterAction("BtnUpdate", [self](const std::string&) {
      if (self) self->BtnUpdate();
    });
    ui->RegisterAction("BtnOffline", [self](const std::string&) {
      if (self) self->BtnOffline();
    });
  }
  internet = Internet::singleton;
  if (!internet) {
    engine::log::Error("loading scene: no Internet object, the game cannot reach its service");
    SetText(message_, "The game cannot reach its service.");
    // Leaving here keeps checking_ false, so Update does nothing and the message stays; BtnOffline
    // also returns early without a client.
    return;
  }
  Check();
}

void LoadGame::Check() {
  // Set before the request goes out: if the callback ran inside the call, setting it afterwards
  // would undo the reset in OnVersion.
  checking_ = true;
  engine::Ref<LoadGame> self(std::static_pointer_cast<LoadGame>(shared_from_this()));
  internet->RoutineVersion([self](bool ok, const std::string& text) {
    if (self) self->OnVersion(ok, text);
  });
}

void LoadGame::Update() {
  if (!checking_ || !internet) return;
  const auto state = internet->retrying(Internet::Kind::Version);
  // No retry state means there is nothing to report, so the current texts stay as they are.
  if (!state) return;
  SetText(message_, state->error + kCheckConnection);
  // Rounded up so the countdown does not reach 0 early: 2.1 s shows as 3, and only 0 or less
  // switches to "Trying again...". The attempt shown is the coming one, so 2 attempts made reads
  // "attempt 3".
  const int seconds = static_cast<int>(std::ceil(state->secondsToRetry));
  SetText(retry_, seconds > 0 ? "Trying again in " + std::to_string(seconds) + " s (attempt " +
                                    std::to_string(state->attempts + 1) + ")"
                              : "Trying again...");
  Show(offline_, OfflineOffered());
}

void LoadGame::OnVersion(bool ok, const std::string& text) {
  // Cleared first, so Update stops writing retry texts over the outcome set below.
  checking_ = false;
  if (!ok) {
    // Refused (not a passing fault): trying again cannot help, playing offline can.
    SetText(message_, text + kCheckConnection);
    SetText(retry_, "");
    Show(offline_, OfflineOffered());
    // All three flags are false at this point, which is the state in which BtnOffline starts a
    // fresh check.
    return;
  }
  // Both texts must be plain whole numbers for the comparison to mean anything: the lenient
  // reading turns "1.2" into 0.
  versionSrv = ToInt(wire::ParseLenientInt(text));
  version = ToInt(wire::ParseLenientInt(Z::version));
  SetText(retry_, "");
  Show(offline_, false);
  // Only an older installation stops here. With 12 installed, 13 on the service offers the update,
  // while 12 or 11 goes on to the next scene.
  if (version < versionSrv) {
    SetText(message_, "");
    Show(update_, true);
    // Keeps BtnOffline from starting another check once the update is on offer.
    updateOffered_ = true;
    engine::log::Info("version check: {} installed, {} available", version, versionSrv);
    return;
  }
  Show(update_, false);
  SetText(message_, "");
  engine::log::Info("version check: {} installed, {} on the service, up to date", version,
                    versionSrv);
  internet->GetUserBuilding();
  internet->RoutineBaseAttacked();
  internet->RoutineUser(0, 0, -1);
  internet->RoutineGetUnits();
  // Set whether or not the next scene exists, so the first requests are not sent a second time
  // through BtnOffline.
  finished_ = true;
  if (engine().HasScene(nextScene)) {
    engine().LoadScene(nextScene);
  } else {
    engine::log::Warn("loading scene: no scene with build index {} to go on to", nextScene);
  }
}

// Needs a registered link, a start function that is set, and a service that is not already the
// embedded one. Update asks again on each pass during a retry, so the button follows a change of
// the link.
bool LoadGame::OfflineOffered() const {
  const auto* link = engine().Service<ServiceLink>();
  return link && link->startEmbedded && !link->embedded;
}

void LoadGame::BtnOffline() {
  auto* link = engine().Service<ServiceLink>();
  if (!link || !link->startEmbedded || !internet) return;
  const std::string url = link->startEmbedded();
  // On failure the link and the client keep their old address and the button is left as it was, so
  // the player can press it again.
  if (url.empty()) {
    SetText(message_, "The offline game could not start.");
    return;
  }
  engine::log::Info("playing offline on the embedded service at {}", url);
  link->url = url;
  link->embedded = true;
  Show(offline_, false);
  SetText(message_, "Starting the offline game...");
  SetText(retry_, "");
  internet->SetServiceUrl(url);  // requests waiting to retry go there at once
  // A running check already has a request that moves to the new address, so a second one would
  // report to OnVersion twice. After a refusal no request is left, and a new check is needed.
  if (!checking_ && !finished_ && !updateOffered_) Check();
}

void LoadGame::BtnUpdate() {
  const auto* config = engine().Service<const engine::Config>();
  auto* device = engine().Service<engine::Device>();
  if (!config || !device) return;
  const std::string& page =
      !config->store_page_desktop.empty() ? config->store_page_desktop : config->store_page_ios;
  if (page.empty()) {
    engine::log::Warn("BtnUpdate: no store page is configured");
    return;
  }
  device->OpenURL(page);
}

// Ignores both an absent object and one without a Text component.
void LoadGame::SetText(const engine::Ref<engine::GameObject>& object, const std::string& text) {
  if (!object) return;
  if (auto t = object->GetComponent<engine::Text>()) t->text = text;
}

void LoadGame::Show(const engine::Ref<engine::GameObject>& object, bool visible) {
  // SetActive is called only on a real change, because Update comes through here repeatedly with
  // the same value.
  if (object && object->activeSelf() != visible) object->SetActive(visible);
}

}  // namespace vorkan
