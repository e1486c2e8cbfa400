#pragma once
// PanelControler: the battle scene's sixteen sliding panels (ids 0 to 15, at most one open),
// the touch rectangle they publish in Z.panelMin / Z.panelMax so that taps on a panel are not
// orders, the information box, the black fade, the name and e-mail form, the command-center
// tabs and build buttons, the speed-up price (panel 12), the attack report (panel 15) and the
// quit question.
//
// The panels are content: the template named by `panelsTemplate` (content/ui/basePanels.json,
// made by tools/content/make_panels.py) is instantiated at Awake and its parts are found by
// name: "panel0" .. "panel15", "panelInfo", "txtTitle", "txtInfo", "txtGemPrice", "inputName",
// "inputEmail", "btnParking" .. "btnTurret2", "panelBasic", "panelDefense", "panelAdvanced",
// "imgFade", "txtEnergyLost", "txtMetalLost", "txtEnemyName", "txtDate", "panelQuit",
// "txtMessage", "txtReadyIn". Positions are anchored positions on the 800 x 480 reference canvas;
// the touch rectangle is rescaled to the window every frame, so it follows resizes.
//
// The information box's titles, places and bodies come from content/tables/info_box.json.
//
// Requests from the game (the battle end, the attack report, the placement) always apply;
// presses of panel buttons are debounced (0.5 s of real time) so a double press does not
// open and close at once. Either, made while a panel slides, is kept and applied when the
// slide ends (the last one made wins). Slides take the same time at any frame rate and run
// at the game speed. Main thread only.
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/component.hpp"
#include "engine/core/content.hpp"
#include "engine/core/math.hpp"
#include "engine/core/ref.hpp"
#include "engine/core/routine.hpp"

namespace vorkan::engine {
class GameObject;
class RectTransform;
class Text;
class Image;
class Button;
class InputField;
}  // namespace vorkan::engine

namespace vorkan {

struct InfoEntry {
  std::string title;
  float x = 0;
  std::string body;
};

// The information box's entries by info value; throws ContentError naming the file and key.
std::map<int, InfoEntry> LoadInfoTable(const nlohmann::json& j, const std::string& source);
std::map<int, InfoEntry> LoadInfoTable(const std::filesystem::path& file);

// One row of the panel table.
struct PanelSpec {
  engine::Vector2 closed, open;      // anchored positions, reference units
  bool setsRect = false;             // false: the touch rectangle stays as it was
  engine::Vector2 rectMin, rectMax;  // reference units, scaled by the screen ratios
  bool unscaled = false;
  bool locked = false;  // refused below tutorial step 27
};
const PanelSpec& PanelTable(int id);  // id 0..15

class PanelControler : public engine::ComponentOf<PanelControler> {
 public:
  static constexpr int kPanels = 16;
  static constexpr float kDebounce = 0.5f;  // real seconds between accepted button presses
  static constexpr float kArrive = 10;      // reference units: a slide ends nearer than this

  // ---- Scene-author values ----
  engine::TemplateRef panelsTemplate{"basePanels"};
  std::string infoTable = "tables/info_box.json";  // under contentRoot
  // The content folder the program loaded (main sets it; tests point it at the sources).
  static inline std::filesystem::path contentRoot = "content";
  float panelInfoY = 280;

  // ---- Parts (found by name at Awake) ----
  std::array<engine::Ref<engine::GameObject>, kPanels> rectPanel;
  engine::Ref<engine::GameObject> panelInfo, panelTuto, panelBasic, panelDefense, panelAdvanced;
  engine::Ref<engine::GameObject> imgFadeObject, panelQuit;
  engine::Ref<engine::Text> txtTitle, txtInfo, txtGemPrice;
  engine::Ref<engine::Text> txtEnergyLost, txtMetalLost, txtEnemyName, txtDate, txtMessage;
  engine::Ref<engine::Text> txtReadyIn;          // panel 12: the construction time left
  engine::Ref<engine::Text> txtSound, txtMusic;  // the settings switches' labels (panel 1)
  engine::Ref<engine::InputField> inputName, inputEmail;
  engine::Ref<engine::Button> btnParking, btnPower, btnExtractor, btnFactory, btnTank, btnAirport,
      btnTurret1, btnTurret2;
  engine::Ref<engine::Image> imgFade;

  // ---- State ----
  int newid = -99;
  int oldid = -100;
  bool openOK = true, closeOK = true;
  float dt = 0;
  float xRatio = 1, yRatio = 1;
  double lastBtnPanel = -1e9;  // real time of the last accepted button press
  std::map<int, InfoEntry> info;

  // ---- Hooks the scene wires ----
  std::function<void()> quit;                        // the scene's quit path
  std::function<void(int amount)> buyGem;            // a rewarded video (ads)
  std::function<void(const std::string&)> onAction;  // a button of the panels was pressed

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // A request from the game: always applies (after the running slide, if one runs).
  void BtnPanel(int id);
  // A press of a panel button: debounced; during a slide it waits as a request does.
  void PressPanel(int id);
  void Fade(bool toTransparent);
  void BtnInfo(int info);
  void BtnCloseInfo();
  void UpdateAttackedPanel();
  // Stores the name form's fields and closes the form.
  void BtnSaveName();
  // The settings switches: flip Z::sound / Z::music, store them at once and relabel.
  void BtnSound();
  void BtnMusic();
  void BtnSelectCommandCenter(int value);
  void BtnBuyGem(int amount);
  // The quit question: BtnPanel(99) shows it, these answer it.
  void BtnQuitYes();
  void BtnQuitNo();
  bool quitAsked() const;
  // A short line for the player (a refused placement), shown for a few seconds.
  void ShowMessage(const std::string& text);

  // True when the pointer pixel lies strictly inside the published touch rectangle.
  static bool InsidePanel(engine::Vector3 pixel);
  // Whether the build button of panel 6 is interactable at tutorial step t.
  static bool BuildButtonOn(const std::string& button, int t);
  // The fade's alpha steps (52 frames that change the colour).
  int fadeFrames = 0;

 private:
  void Request(int id);
  void SetRect(int id);
  void ApplyRect();
  void RefreshRatios();
  void SetBuildButtons();
  void ShowAudioSwitches();
  engine::Vector2 Anchored(int id) const;
  void Place(int id, engine::Vector2 pos);
  engine::Routine Slide(int id, engine::Vector2 target, bool opening);
  engine::Routine RoutineFade(bool toTransparent);
  void Bind();

  // Touch rectangle in reference units (or pixels when unscaled), rescaled each frame.
  engine::Vector2 refMin_{9999, 9999}, refMax_{-9999, -9999};  // empty, as Z starts
  bool rectUnscaled_ = true;
  float messageLeft_ = 0;
  std::optional<int> pending_;  // the last request or press made during a slide
  engine::Ref<engine::GameObject> root_;
};

}  // namespace vorkan
