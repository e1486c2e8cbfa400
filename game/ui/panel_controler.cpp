/*
 * Runs the panels as a small state machine: newid names the panel last asked for, openOK and
 * closeOK tell whether a slide is running, and pending_ holds a request that has to wait. Awake
 * finds the parts, then Start fills and hides them and binds the button actions, so Awake must run
 * first. Presses pass the debounce in PressPanel while game requests enter through BtnPanel, and
 * both meet in Request, which publishes the touch rectangle and starts the slides. Update rescales
 * that rectangle, replays a waiting request and refreshes the timed texts. Tutorial step, settings
 * and rectangle are shared with the rest of the game through Z.
 */
#include "game/ui/panel_controler.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/core/scene.hpp"
#include "engine/core/time.hpp"
#include "engine/ui/ui.hpp"
#include "engine/ui/widgets.hpp"
#include "game/net/wire_records.hpp"
#include "game/state/z.hpp"

namespace vorkan {

using engine::Vector2;

namespace {

constexpr float kBig = 999999;

// Without a rectangle setsRect is false, so opening such a panel keeps the touch rectangle of the
// one before it.
PanelSpec Row(Vector2 closed, Vector2 open) {
  return {closed, open, false, {}, {}, false, false};
}
PanelSpec Row(Vector2 closed, Vector2 open, Vector2 lo, Vector2 hi, bool locked = false) {
  return {closed, open, true, lo, hi, false, locked};
}

// Indexed by panel id. The closed positions named side and low lie left of and below the open
// ones, so those panels slide in from the left or from underneath.
const std::array<PanelSpec, PanelControler::kPanels> kTable = [] {
  std::array<PanelSpec, PanelControler::kPanels> t;
  const Vector2 side{-600, 0}, centre{0, 0}, low{0, -110}, up{0, 70};
  const Vector2 form{300, 60}, formHi{520, 412};
  t[0] = Row(side, {-200, 0});
  t[1] = Row(side, centre, form, formHi);
  t[2] = Row(side, centre);
  t[3] = Row(side, centre, form, formHi, true);
  t[4] = Row(side, centre, form, formHi, true);
  t[5] = Row(side, centre, form, formHi, true);
  t[6] = Row(low, up, {200, 0}, {650, 150});
  t[7] = Row(low, up, {290, 0}, {560, 150});
  t[8] = Row(low, up, {200, 0}, {650, 150});
  t[9] = Row(low, up, {290, 0}, {560, 150});
  t[10] = Row(low, up, {300, 0}, {540, 150});
  t[11] = Row(low, up, {300, 0}, {540, 150});
  t[12] = Row({0, -330}, centre, {270, 132}, {570, 328});  // grown for the video button
  t[13] = Row(side, centre, {310, 60}, {530, 410});
  // The huge bounds take in any pointer position on a screen, so InsidePanel is true everywhere
  // once this panel has been requested. They need no scaling, hence unscaled on the next line.
  t[14] = Row({0, -60}, {0, 8}, {-kBig, -kBig}, {kBig, kBig});
  t[14].unscaled = true;
  t[15] = Row({0, -400}, centre);
  return t;
}();

// Gives a number only when the whole text is one: "12" gives 12, while "12x", an empty text or a
// value too large for int gives the fallback.
int ParseInt(const std::string& s, int fallback) {
  int v = fallback;
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, v);
  return ec == std::errc() && ptr == end ? v : fallback;
}

// Moves the tutorial only from exactly the expected step, so repeating the action that ends a
// lesson cannot set a later step back.
bool TutorialStep(int from, int to) {
  if (Z::tutorial != from) return false;
  Z::tutorial = to;
  return true;
}

}  // namespace

const PanelSpec& PanelTable(int id) {
  // Clamping keeps the index inside the array but answers a bad id with a real row: -5 gives row 0
  // and 40 gives row 15. Request and SetRect therefore check the range before they ask.
  return kTable[static_cast<size_t>(std::clamp(id, 0, PanelControler::kPanels - 1))];
}

std::map<int, InfoEntry> LoadInfoTable(const nlohmann::json& j, const std::string& source) {
  std::map<int, InfoEntry> out;
  if (!j.is_object() || !j.contains("entries") || !j["entries"].is_array()) {
    throw engine::ContentError(source, "entries", "not a list");
  }
  const auto& entries = j["entries"];
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string p = "entries[" + std::to_string(i) + "].";
    const auto& e = entries[i];
    // Checks presence and type before the value is read below, so a bad entry is reported by its
    // place, such as "entries[2].x", and not as a general JSON error.
    auto need = [&](const char* key, bool number) {
      if (!e.is_object() || !e.contains(key) ||
          (number ? !e[key].is_number() : !e[key].is_string())) {
        throw engine::ContentError(source, p + key,
                                   number ? "missing or not a number" : "missing or not a text");
      }
    };
    need("info", true);
    need("title", false);
    need("x", true);
    need("body", false);
    const int id = e["info"].get<int>();
    // Without this check the assignment below would silently replace the earlier entry with the
    // same info value.
    if (out.count(id)) throw engine::ContentError(source, p + "info", "listed twice");
    out[id] = {e["title"].get<std::string>(), e["x"].get<float>(), e["body"].get<std::string>()};
  }
  return out;
}

std::map<int, InfoEntry> LoadInfoTable(const std::filesystem::path& file) {
  return LoadInfoTable(engine::ReadJsonFile(file), file.string());
}

// Each of the four named buttons is on only during its own lesson, and from step 26 all are. At
// step 12 only btnPower is on; the tank, airport and turret buttons match no line and stay off
// until 26.
bool PanelControler::BuildButtonOn(const std::string& button, int t) {
  if (t > 25) return true;
  if (button == "btnParking") return t >= 8 && t <= 10;
  if (button == "btnPower") return t >= 11 && t <= 13;
  if (button == "btnExtractor") return t >= 16 && t <= 18;
  if (button == "btnFactory") return t >= 21 && t <= 23;
  return false;
}

bool PanelControler::InsidePanel(engine::Vector3 p) {
  // Both comparisons are strict, so an empty rectangle, stored with its minimum above its maximum,
  // contains no point at all.
  return Z::panelMin.x < p.x && p.x < Z::panelMax.x && Z::panelMin.y < p.y && p.y < Z::panelMax.y;
}

void PanelControler::Awake() {
  engine::Scene& s = scene();
  const engine::ObjectTemplate* tpl = panelsTemplate.get();
  if (!tpl) {
    // The reference may carry only a name; the content library then resolves it. With no template
    // the game runs on, and the panel parts stay empty unless the scene itself holds them.
    if (auto* lib = engine().Service<engine::ContentLibrary>()) {
      tpl = lib->FindTemplate(panelsTemplate.name);
    }
  }
  if (tpl) {
    root_ = s.Instantiate(*tpl);
  } else {
    engine::log::Error("PanelControler: no panel template \"{}\"; the scene has no panels",
                       panelsTemplate.name);
  }
  auto find = [&](const std::string& name) -> engine::Ref<engine::GameObject> {
    // Searches the panels' own tree before the scene, so a part there wins over a scene object of
    // the same name. The walk does not look at the active state and so also finds parts that are
    // hidden.
    if (root_) {
      std::vector<engine::GameObject*> stack{root_.get()};
      while (!stack.empty()) {
        engine::GameObject* g = stack.back();
        stack.pop_back();
        if (g->name == name) return g->ref();
        for (engine::Transform* c : g->transform().children()) stack.push_back(&c->gameObject());
      }
    }
    return s.Find(name);  // parts the scene itself holds (the tutorial overlay)
  };
  for (int i = 0; i < kPanels; ++i)
    rectPanel[static_cast<size_t>(i)] = find("panel" + std::to_string(i));
  panelInfo = find("panelInfo");
  panelTuto = find("panelTuto");
  panelBasic = find("panelBasic");
  panelDefense = find("panelDefense");
  panelAdvanced = find("panelAdvanced");
  imgFadeObject = find("imgFade");
  panelQuit = find("panelQuit");
  auto text = [&](const char* name) -> engine::Ref<engine::Text> {
    auto go = find(name);
    return go ? go->GetComponent<engine::Text>() : engine::Ref<engine::Text>{};
  };
  txtTitle = text("txtTitle");
  txtInfo = text("txtInfo");
  txtGemPrice = text("txtGemPrice");
  txtEnergyLost = text("txtEnergyLost");
  txtMetalLost = text("txtMetalLost");
  txtEnemyName = text("txtEnemyName");
  txtDate = text("txtDate");
  txtMessage = text("txtMessage");
  txtReadyIn = text("txtReadyIn");
  auto label = [&](const char* button) -> engine::Ref<engine::Text> {
    auto go = find(button);
    // A button's caption sits on its child object named "Text", not on the button itself.
    engine::Transform* t = go ? go->transform().Find("Text") : nullptr;
    return t ? t->gameObject().GetComponent<engine::Text>() : engine::Ref<engine::Text>{};
  };
  txtSound = label("btnSound");
  txtMusic = label("btnMusic");
  auto field = [&](const char* name) -> engine::Ref<engine::InputField> {
    auto go = find(name);
    return go ? go->GetComponent<engine::InputField>() : engine::Ref<engine::InputField>{};
  };
  inputName = field("inputName");
  inputEmail = field("inputEmail");
  auto button = [&](const char* name) -> engine::Ref<engine::Button> {
    auto go = find(name);
    return go ? go->GetComponent<engine::Button>() : engine::Ref<engine::Button>{};
  };
  btnParking = button("btnParking");
  btnPower = button("btnPower");
  btnExtractor = button("btnExtractor");
  btnFactory = button("btnFactory");
  btnTank = button("btnTank");
  btnAirport = button("btnAirport");
  btnTurret1 = button("btnTurret1");
  btnTurret2 = button("btnTurret2");
  if (imgFadeObject) imgFade = imgFadeObject->GetComponent<engine::Image>();
  try {
    // A throw leaves info empty, since the assignment never happens; BtnInfo then still opens the
    // box but changes nothing in it.
    info = LoadInfoTable(contentRoot / infoTable);
  } catch (const std::exception& e) {
    engine::log::Error("PanelControler: information box texts not loaded: {}", e.what());
  }
}

void PanelControler::Start() {
  BtnSelectCommandCenter(0);
  if (inputName) inputName->text = Z::nickname;
  if (inputEmail) inputEmail->text = Z::email;
  if (panelTuto) {
    if (Z::tutorial > 27) {
      scene().Destroy(*panelTuto);
      // The reference is cleared along with the object, so later tests of panelTuto see that it is
      // gone.
      panelTuto = {};
    } else {
      panelTuto->SetActive(true);
    }
  }
  if (panelInfo) panelInfo->SetActive(false);
  if (panelQuit) panelQuit->SetActive(false);
  if (txtMessage) txtMessage->gameObject().SetActive(false);
  for (auto& p : rectPanel) {
    if (p) p->SetActive(false);
  }
  ShowAudioSwitches();
  RefreshRatios();
  Bind();
}

void PanelControler::OnDestroy() {
  // The panels are a separate object in the scene and would outlive this component. The test
  // covers a scene being torn down, where they may already be destroyed.
  if (root_ && !root_->IsDestroyed()) scene().Destroy(*root_);
}

void PanelControler::Bind() {
  auto* ui = engine().Service<engine::Ui>();
  if (!ui) return;
  engine::Ref<PanelControler> self(std::static_pointer_cast<PanelControler>(shared_from_this()));
  auto bind = [&](const char* name, std::function<void(PanelControler&, const std::string&)> f) {
    // The action may be called long after Bind has returned, so f and the name are captured by
    // value. onAction runs after the handler and so sees the state the press led to.
    ui->RegisterAction(name, [self, f, name = std::string(name)](const std::string& arg) {
      if (!self) return;  // the scene is gone: a stale press does nothing
      f(*self, arg);
      if (self->onAction) self->onAction(name);
    });
  };
  // The only action that goes through the debounce. An unreadable argument becomes -1, which
  // closes the open panel.
  bind("BtnPanel", [](PanelControler& p, const std::string& a) { p.PressPanel(ParseInt(a, -1)); });
  bind("BtnInfo", [](PanelControler& p, const std::string& a) { p.BtnInfo(ParseInt(a, -1)); });
  bind("BtnCloseInfo", [](PanelControler& p, const std::string&) { p.BtnCloseInfo(); });
  bind("BtnSaveName", [](PanelControler& p, const std::string&) { p.BtnSaveName(); });
  bind("BtnSelectCommandCenter",
       [](PanelControler& p, const std::string& a) { p.BtnSelectCommandCenter(ParseInt(a, -1)); });
  bind("BtnBuyGem", [](PanelControler& p, const std::string& a) { p.BtnBuyGem(ParseInt(a, 0)); });
  bind("BtnQuitYes", [](PanelControler& p, const std::string&) { p.BtnQuitYes(); });
  bind("BtnSound", [](PanelControler& p, const std::string&) { p.BtnSound(); });
  bind("BtnMusic", [](PanelControler& p, const std::string&) { p.BtnMusic(); });
  bind("BtnQuitNo", [](PanelControler& p, const std::string&) { p.BtnQuitNo(); });
}

void PanelControler::RefreshRatios() {
  auto* ui = engine().Service<engine::Ui>();
  // Without an interface the window counts as 800 by 480, which makes both ratios 1.
  const float w = ui ? static_cast<float>(ui->screenWidth()) : 800.0f;
  const float h = ui ? static_cast<float>(ui->screenHeight()) : 480.0f;
  xRatio = w / 800.0f;
  yRatio = h / 480.0f;
}

void PanelControler::ApplyRect() {
  if (rectUnscaled_) {
    Z::panelMin = refMin_;
    Z::panelMax = refMax_;
  } else {
    // In a 1600 by 960 window both ratios are 2, so the form rectangle (300, 60) to (520, 412) is
    // published as (600, 120) to (1040, 824).
    Z::panelMin = {refMin_.x * xRatio, refMin_.y * yRatio};
    Z::panelMax = {refMax_.x * xRatio, refMax_.y * yRatio};
  }
}

void PanelControler::SetRect(int id) {
  // Minimum above maximum makes the rectangle empty: with no panel open, no tap counts as being on
  // one.
  if (id == -1) {
    refMin_ = {99999, 99999};
    refMax_ = {-99999, -99999};
    rectUnscaled_ = true;
  } else if (id == 33) {
    refMin_ = {280, 60};
    refMax_ = {510, 430};
    rectUnscaled_ = false;
  } else if (id >= 0 && id < kPanels && PanelTable(id).setsRect) {
    const PanelSpec& p = PanelTable(id);
    refMin_ = p.rectMin;
    refMax_ = p.rectMax;
    rectUnscaled_ = p.unscaled;
  } else {
    return;  // unchanged
  }
  ApplyRect();
}

void PanelControler::PressPanel(int id) {
  const double now = time().unscaledTime;
  // Only accepted presses move lastBtnPanel: of presses at 0, 0.3 and 0.6 seconds the first and
  // third pass, since 0.6 is measured from 0 and not from the dropped one.
  if (now - lastBtnPanel <= kDebounce) return;
  lastBtnPanel = now;
  Request(id);
}

void PanelControler::BtnPanel(int id) {
  Request(id);
}

void PanelControler::Request(int id) {
  // Panels 3, 4 and 5 stay shut until step 27. The test comes before anything is changed, so a
  // refused request leaves the open panel and its rectangle alone.
  if ((id == 3 || id == 4 || id == 5) && Z::tutorial < 27) return;
  RefreshRatios();
  if (id == 99) {
    // Quitting asks first; the answer buttons call the scene's quit path.
    if (panelQuit) {
      panelQuit->SetActive(true);
    } else if (quit) {
      quit();
    }
    return;
  }
  // Set before the check for a running slide, so taps are judged by the requested panel at once. A
  // waiting request passes here again when it is replayed, with the same result.
  SetRect(id);
  if (panelInfo) panelInfo->SetActive(false);
  // Fills the one-second counter, so the next Update with time passing writes panel 12's price and
  // time at once and not a second later.
  dt = 1;
  if (!openOK || !closeOK) {
    // A request during a slide waits for it to end, the last one winning: a tap the player
    // made while a panel moved is acted on, not lost.
    pending_ = id;
    return;
  }
  // A request can arrive after the slides have ended but before Update has replayed the waiting
  // one. Dropping the older one here keeps it from overriding this newer request.
  pending_.reset();
  const int previous = newid;
  oldid = previous;
  newid = id;
  // Asking for the panel that is already current starts no slide, so it does not jump back to its
  // closed position.
  if (id == previous) return;
  // newid starts at -99 and is -1 after a close, so there may be no panel to slide out. Going from
  // panel 1 to 6 slides 1 out to (-600, 0) while 6 rises from (0, -110) to (0, 70).
  if (previous >= 0 && previous < kPanels) {
    StartRoutine("ClosePanel", Slide(previous, PanelTable(previous).closed, false));
  }
  if (id < 0 || id >= kPanels) return;
  // A slide starts from wherever the panel stands, so it is first put at its closed place.
  Place(id, PanelTable(id).closed);
  StartRoutine("OpenPanel", Slide(id, PanelTable(id).open, true));
  // The last lesson ("Need more energy?") ends when the resources panel opens: in our panel
  // layout that is panel 4 (5 holds the name form), opened by the "+" beside the energy.
  if (id == 4) TutorialStep(27, 28);
  if (id == 6) SetBuildButtons();
  if (id == 15) UpdateAttackedPanel();
}

Vector2 PanelControler::Anchored(int id) const {
  const auto& p = rectPanel[static_cast<size_t>(id)];
  if (!p) return {};
  auto r = p->GetComponent<engine::RectTransform>();
  return r ? r->anchoredPosition : Vector2{};
}

void PanelControler::Place(int id, Vector2 pos) {
  const auto& p = rectPanel[static_cast<size_t>(id)];
  if (!p) return;
  if (auto r = p->GetComponent<engine::RectTransform>()) r->anchoredPosition = pos;
}

engine::Routine PanelControler::Slide(int id, Vector2 target, bool opening) {
  // The opening and the closing slide run side by side and each holds its own flag; Request waits
  // until both are true again.
  auto& flag = opening ? openOK : closeOK;
  flag = false;
  const auto& p = rectPanel[static_cast<size_t>(id)];
  if (opening && p) p->SetActive(true);
  // A fixed share of the way left per sixtieth of a second of run time (one frame at 60
  // frames a second): the slide takes the same time at any frame rate, and a faster game
  // speed slides faster.
  constexpr float kShare = 4 * engine::Time::kFixedDeltaTime;
  constexpr float kReferenceFrame = 1.0f / 60;
  // Each step covers only a share of what is left, so the target itself would never quite be
  // reached. The slide therefore ends once the panel is nearer than kArrive.
  while ((Anchored(id) - target).magnitude() >= kArrive) {
    const Vector2 a = Anchored(id);
    // A frame of 1/60 second gives exponent 1 and exactly kShare; one of 1/30 gives exponent 2,
    // the same as two short frames. Were kShare 0.1, that would be 0.1 and 0.19.
    const float k = 1 - std::pow(1 - kShare, time().runDeltaTime() / kReferenceFrame);
    Place(id, a + (target - a) * k);
    co_await engine::NextFrame{};
  }
  // Hidden only after the slide, or the panel would vanish without being seen to move.
  if (!opening && p) p->SetActive(false);
  flag = true;
  // A scripted player waits for this line before it taps what the panel shows.
  engine::log::Info("panel {} {}", id, opening ? "open" : "closed");
}

void PanelControler::Fade(bool toTransparent) {
  // Stops a fade still running; otherwise both would write the image's colour in the same frames
  // and pull it in opposite directions.
  StopRoutine("RoutineFade");
  StartRoutine("RoutineFade", RoutineFade(toTransparent));
}

engine::Routine PanelControler::RoutineFade(bool toTransparent) {
  if (!imgFade) co_return;
  imgFade->gameObject().SetActive(true);
  int alpha = toTransparent ? 255 : 0;
  fadeFrames = 0;
  // Alpha is tested before the step, so the loop runs once beyond the end value: from 0 it goes 5,
  // 10 and so on up to 260, which makes 52 steps. It advances by frames, not by time.
  while (alpha <= 255 && alpha >= 0) {
    alpha += toTransparent ? -5 : 5;
    imgFade->color = {0, 0, 0, static_cast<float>(alpha) / 255.0f};
    ++fadeFrames;
    co_await engine::NextFrame{};
  }
  // After a fade to black the image stays active and keeps covering the screen until a fade the
  // other way.
  if (toTransparent) imgFade->gameObject().SetActive(false);
}

void PanelControler::BtnInfo(int value) {
  if (!panelInfo) return;
  panelInfo->SetActive(true);
  auto it = info.find(value);
  if (it == info.end()) return;  // the box keeps its previous texts and place
  if (txtTitle) txtTitle->text = it->second.title;
  if (txtInfo) txtInfo->text = it->second.body;
  if (auto r = panelInfo->GetComponent<engine::RectTransform>()) {
    r->anchoredPosition = {it->second.x, panelInfoY};
  }
}

void PanelControler::BtnCloseInfo() {
  if (panelInfo) panelInfo->SetActive(false);
}

// Reads Z::attackedby when called, which Request does as panel 15 opens; a report arriving later
// shows at the next call.
void PanelControler::UpdateAttackedPanel() {
  // A short or garbled report shows dashes rather than pieces of the wrong fields.
  const auto report = wire::DecodeAttackReport(Z::attackedby);
  auto set = [](engine::Ref<engine::Text>& t, const std::string& s) {
    if (t) t->text = s;
  };
  if (!report) {
    set(txtEnergyLost, "- x");
    set(txtMetalLost, "- x");
    set(txtDate, "-");
    set(txtEnemyName, "-");
    return;
  }
  set(txtEnergyLost, std::to_string(report->energy_lost) + " x");
  set(txtMetalLost, std::to_string(report->metal_lost) + " x");
  set(txtDate, report->date);
  set(txtEnemyName, report->attacker);
}

void PanelControler::BtnSaveName() {
  if (inputName) Z::nickname = inputName->text;
  if (inputEmail) Z::email = inputEmail->text;
  // Goes through BtnPanel and not PressPanel, so a panel press less than half a second earlier
  // cannot keep the form open.
  BtnPanel(-1);  // saved: the form has done its work
}

void PanelControler::BtnSound() {
  Z::sound = Z::sound ? 0 : 1;
  Z::SaveData();  // a switch is kept even if the game does not get to quit cleanly
  ShowAudioSwitches();
}

void PanelControler::BtnMusic() {
  Z::music = Z::music ? 0 : 1;
  Z::SaveData();
  ShowAudioSwitches();
}

void PanelControler::ShowAudioSwitches() {
  if (txtSound) txtSound->text = Z::sound ? "Sound: on" : "Sound: off";
  if (txtMusic) txtMusic->text = Z::music ? "Music: on" : "Music: off";
}

void PanelControler::BtnSelectCommandCenter(int value) {
  // An unreadable button argument arrives here as -1 and leaves the current tab showing. Going on
  // would hide all three, as no index would match.
  if (value < 0 || value > 2) return;
  const engine::Ref<engine::GameObject> tabs[] = {panelBasic, panelDefense, panelAdvanced};
  for (int i = 0; i < 3; ++i) {
    if (tabs[i]) tabs[i]->SetActive(i == value);
  }
}

void PanelControler::BtnBuyGem(int amount) {
  // An amount above 100, or a hook the scene has not set, makes the press do nothing.
  if (amount <= 100 && buyGem) buyGem(amount);
}

void PanelControler::BtnQuitYes() {
  // The question is hidden before the hook runs, so quitAsked is already false while the scene
  // quits.
  if (panelQuit) panelQuit->SetActive(false);
  if (quit) quit();
  BtnPanel(-1);
}

void PanelControler::BtnQuitNo() {
  if (panelQuit) panelQuit->SetActive(false);
}

bool PanelControler::quitAsked() const {
  return panelQuit && panelQuit->activeSelf();
}

void PanelControler::ShowMessage(const std::string& text) {
  engine::log::Info("message to the player: {}", text);
  if (!txtMessage) return;
  txtMessage->text = text;
  txtMessage->gameObject().SetActive(true);
  // Counted down in Update in unscaled seconds, so the game speed does not change how long the
  // text stays. A new message starts the three seconds afresh.
  messageLeft_ = 3;
}

// Called only when panel 6 opens, so a tutorial step taken while it is open reaches the buttons at
// its next opening.
void PanelControler::SetBuildButtons() {
  const int t = Z::tutorial;
  const std::pair<const char*, engine::Ref<engine::Button>*> buttons[] = {
      {"btnParking", &btnParking}, {"btnPower", &btnPower},     {"btnExtractor", &btnExtractor},
      {"btnFactory", &btnFactory}, {"btnTank", &btnTank},       {"btnAirport", &btnAirport},
      {"btnTurret1", &btnTurret1}, {"btnTurret2", &btnTurret2},
  };
  for (auto& [name, b] : buttons) {
    if (*b) (*b)->interactable = BuildButtonOn(name, t);
  }
}

void PanelControler::Update() {
  // The touch rectangle follows the window: rescaled from reference units every frame.
  RefreshRatios();
  ApplyRect();
  if (pending_ && openOK && closeOK) {
    // Copied and cleared before the call, so that Request finds nothing waiting. BtnPanel is used
    // because a press kept during the slide has already passed the debounce.
    const int id = *pending_;
    pending_.reset();
    BtnPanel(id);
  }
  if (messageLeft_ > 0) {
    messageLeft_ -= time().unscaledDeltaTime;
    if (messageLeft_ <= 0 && txtMessage) txtMessage->gameObject().SetActive(false);
  }
  // What follows belongs to panel 12 alone and runs about once per second of game time.
  if (newid != 12) return;
  dt += time().deltaTime;
  if (dt <= 1) return;
  dt = 0;
  // The time left is readyat - now: the clock already advances, so readyat stays put.
  // The difference is taken in double: both times are seconds since 1970, where a float's
  // step is two minutes.
  const float left = static_cast<float>(static_cast<double>(Z::readyat) - Z::now);
  // Rounded up, so any started unit counts: 500 seconds left give 1.5 and show 2. Once the time
  // has passed the result can be negative, and the next line shows 0 instead.
  const int price = static_cast<int>(std::ceil(left * 0.003f));
  if (txtGemPrice) txtGemPrice->text = std::to_string(std::max(price, 0));
  if (txtReadyIn) {
    txtReadyIn->text = left > 0 ? "Ready in " + Z::FormatTime(static_cast<int32_t>(left)) : "Ready";
  }
}

}  // namespace vorkan
