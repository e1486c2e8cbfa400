/*
 * Gives a battle scene its visible side: camera, light, ground, decoration, minimap, labels, fog
 * plane and effects. DressBattleView runs once over a scene that already holds its named objects,
 * and skips the parts whose object it can't find. The small components it adds then work in
 * LateUpdate, putting looks on icons, life bars and explosions that appear during play.
 * InterfaceLibrary makes the interface templates available as the engine's content service for as
 * long as it lives.
 */
#include "game/ui/battle_view.hpp"

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/core/content.hpp"
#include "engine/core/engine.hpp"
#include "engine/core/game_object.hpp"
#include "engine/core/log.hpp"
#include "engine/core/scene.hpp"
#include "engine/core/transform.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/light.hpp"
#include "engine/render/mesh_renderer.hpp"
#include "engine/render/render_components.hpp"
#include "engine/render/texture.hpp"
#include "engine/ui/ui.hpp"
#include "engine/ui/ui_components.hpp"
#include "engine/ui/widgets.hpp"
#include "game/camera/mouse_mvt.hpp"
#include "game/ui/fog_of_war.hpp"
#include "game/ui/fps.hpp"
#include "game/ui/sound_controler.hpp"

namespace vorkan {

using engine::Color;
using engine::GameObject;
using engine::Quaternion;
using engine::Ref;
using engine::Vector2;
using engine::Vector3;

namespace {

constexpr float kGroundTop = -1.0f;  // the battlefield's ground plane (units rest at y = 0)
constexpr float kFieldSize = 2400;   // terrain collider side, metres
constexpr float kFogSize = 2000;     // 100 fog cells of 20 m, centred on the origin
constexpr int kMinimapSide = 166;    // reference pixels
constexpr float kMinimapMetresPerUnit = 12;
constexpr engine::Rgba8 kFogColour{36, 41, 52, 218};

Ref<engine::MeshRenderer> AddMesh(GameObject& o, const char* mesh, Color c) {
  auto m = o.AddComponent<engine::MeshRenderer>();
  m->mesh = mesh;
  m->color = c;
  return m;
}

Ref<engine::RectTransform> AddRect(GameObject& o, Vector2 anchorMin, Vector2 anchorMax,
                                   Vector2 pivot, Vector2 pos, Vector2 size) {
  auto r = o.AddComponent<engine::RectTransform>();
  r->anchorMin = anchorMin;
  r->anchorMax = anchorMax;
  r->pivot = pivot;
  r->anchoredPosition = pos;
  r->sizeDelta = size;
  return r;
}

// A soft, mottled grass and dirt image stretched over the whole field (9 m per texel).
std::shared_ptr<engine::Texture> MakeGroundTexture(unsigned seed) {
  constexpr int n = 256;
  auto t = std::make_shared<engine::Texture>(n, n);
  // One seeded generator feeds the three grids in turn, so the same seed repeats the picture, and
  // changing the order or size of the grids changes it.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0, 1);
  // A few octaves of value noise, by hand: coarse random grids blended bilinearly.
  auto layer = [&](int cells) {
    // Values sit on the cell corners, so 8 cells a side need 9 x 9 = 81 of them.
    std::vector<float> g(static_cast<size_t>((cells + 1) * (cells + 1)));
    for (auto& v : g) v = u(rng);
    return std::make_pair(cells, g);
  };
  const auto l1 = layer(8), l2 = layer(24), l3 = layer(64);
  auto sample = [](const std::pair<int, std::vector<float>>& l, float x, float y) {
    const int c = l.first;
    const float fx = x * static_cast<float>(c), fy = y * static_cast<float>(c);
    // At x = 1 the plain index would be c, and the read at ix + 1 would leave the row. The clamp
    // keeps the last cell, with tx = 1.
    const int ix = std::min(static_cast<int>(fx), c - 1),
              iy = std::min(static_cast<int>(fy), c - 1);
    const float tx = fx - static_cast<float>(ix), ty = fy - static_cast<float>(iy);
    auto at = [&](int i, int j) { return l.second[static_cast<size_t>(j * (c + 1) + i)]; };
    // Blends along x on the cell's two edges, then along y between the results.
    const float a = at(ix, iy) * (1 - tx) + at(ix + 1, iy) * tx;
    const float b = at(ix, iy + 1) * (1 - tx) + at(ix + 1, iy + 1) * tx;
    return a * (1 - ty) + b * ty;
  };
  const Color grass{0.33f, 0.45f, 0.22f, 1}, dry{0.45f, 0.48f, 0.27f, 1},
      dirt{0.47f, 0.4f, 0.3f, 1};
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const float fx = static_cast<float>(x) / n, fy = static_cast<float>(y) / n;
      // The weights add up to 1, so v stays between 0 and 1 like the samples, and the colour
      // limits below can be read as shares of that range.
      const float v =
          0.55f * sample(l1, fx, fy) + 0.3f * sample(l2, fx, fy) + 0.15f * sample(l3, fx, fy);
      Color c = v < 0.52f ? grass : (v < 0.66f ? dry : dirt);
      // Reads the finest grid with x and y swapped, so the brightness doesn't simply follow the
      // pattern that chose the colour. The factor lies between 0.9 and 1.1.
      const float shade = 0.9f + 0.2f * sample(l3, fy, fx);
      c = {c.r * shade, c.g * shade, c.b * shade, 1};
      t->SetPixel(x, y, c);
    }
  }
  t->Apply();
  return t;
}

// Rocks and trees draw from one generator, rocks first, so a different number of rocks also moves
// the trees. The objects hang under one "Decoration" root and get no colliders here.
void Decorate(engine::Scene& scene, const BattleViewOptions& o) {
  auto root = scene.CreateGameObject("Decoration");
  std::mt19937 rng(o.decorationSeed);
  // Positions stay 50 m inside the edge of the fog square, which reaches 1000 m from the origin.
  std::uniform_real_distribution<float> pos(-950, 950), unit(0, 1);
  for (int i = 0; i < o.rocks; ++i) {
    auto r = scene.CreateGameObject("rock", &root->transform());
    const float s = 1.5f + 4 * unit(rng);
    r->transform().SetPosition({pos(rng), kGroundTop + s * 0.25f, pos(rng)});
    r->transform().SetRotation(Quaternion::Euler(unit(rng) * 20, unit(rng) * 360, unit(rng) * 20));
    r->transform().SetLocalScale({s * (1 + unit(rng)), s * 0.7f, s});
    const float g = 0.42f + 0.15f * unit(rng);
    AddMesh(*r, "box", {g, g * 0.97f, g * 0.9f, 1});
  }
  for (int i = 0; i < o.trees; ++i) {
    // Trees grow in clumps along the field's edges and in a few groves.
    const float cx = pos(rng), cz = pos(rng);
    // The cast drops the fraction: a draw of 0.8 gives 1 + 3 = 4 trees, a draw of 0.1 gives a
    // single one.
    const int clump = 1 + static_cast<int>(unit(rng) * 4);
    for (int k = 0; k < clump; ++k) {
      auto t = scene.CreateGameObject("tree", &root->transform());
      const float h = 6 + 6 * unit(rng);
      // Each tree stands within 6 m of the clump's centre on both axes.
      t->transform().SetPosition(
          {cx + 12 * (unit(rng) - 0.5f), kGroundTop, cz + 12 * (unit(rng) - 0.5f)});
      auto trunk = scene.CreateGameObject("trunk", &t->transform());
      // Offsets and sizes are fractions of h, so trees of 6 and 12 keep their proportions, apart
      // from the trunk's fixed width.
      trunk->transform().SetLocalPosition({0, h * 0.2f, 0});
      trunk->transform().SetLocalScale({0.6f, h * 0.4f, 0.6f});
      AddMesh(*trunk, "cylinder", {0.35f, 0.25f, 0.17f, 1});
      auto crown = scene.CreateGameObject("crown", &t->transform());
      crown->transform().SetLocalPosition({0, h * 0.62f, 0});
      crown->transform().SetLocalScale({h * 0.45f, h * 0.8f, h * 0.45f});
      const float g = 0.8f + 0.3f * unit(rng);
      AddMesh(*crown, "cone", {0.16f * g, 0.32f * g, 0.14f * g, 1});
    }
  }
}

}  // namespace

// Dresses icons the first time they are seen, then copies their position to the interface every
// frame. Icons are told apart by name; other children of the minimap, such as "Frame", are passed
// over.
void MinimapIcons::LateUpdate() {
  if (!minimap) return;
  for (engine::Transform* c : minimap->transform().children()) {
    GameObject& icon = c->gameObject();
    const bool red = icon.name == "minimapUnit2";
    if (icon.name != "minimapUnit" && !red) continue;
    auto rect = icon.GetComponent<engine::RectTransform>();
    if (!rect) {
      rect = AddRect(icon, {0, 0}, {0, 0}, {0.5f, 0.5f}, {}, {5, 5});
      auto img = icon.AddComponent<engine::Image>();
      img->color = red ? Color{1, 0.25f, 0.2f, 1} : Color{0.3f, 0.65f, 1, 1};
      // The minimap square underneath takes the taps, so icons must not catch them.
      img->raycastTarget = false;
    }
    const Vector3 p = c->localPosition();
    // The icon's place is read from its local position. Exactly (0, 0) is ignored, and the icon
    // then stays where it last was.
    if (p.x != 0 || p.y != 0) rect->anchoredPosition = {p.x, p.y};
  }
}

// The RectTransform doubles as the mark of a finished bar: a bar that has one, from here or from
// elsewhere, is left alone, so the scan can run each frame without adding parts twice.
void LifeBarLooks::LateUpdate() {
  if (!canvas3D) return;
  for (engine::Transform* c : canvas3D->transform().children()) {
    GameObject& bar = c->gameObject();
    if (bar.GetComponent<engine::RectTransform>()) continue;
    AddRect(bar, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {}, {80, 8});
    auto back = bar.AddComponent<engine::Image>();
    back->color = {0.05f, 0.05f, 0.05f, 0.8f};
    back->raycastTarget = false;
    if (engine::Transform* fill = c->Find("imgLife")) {
      // With the pivot on the left edge, a change of the fill's width or x scale leaves that edge
      // in place.
      AddRect(fill->gameObject(), {0, 0}, {1, 1}, {0, 0.5f}, {}, {-2, -2});
      auto img = fill->gameObject().AddComponent<engine::Image>();
      img->color = {0.2f, 0.9f, 0.25f, 1};
      img->raycastTarget = false;
    }
  }
}

// Outlines on the minimap the piece of ground the main camera sees. The view's lower and upper
// edges are each cut with the ground plane, which gives a four-sided shape, narrow near the camera
// and wide far away.
void MinimapView::LateUpdate() {
  auto* ui = engine().Service<engine::Ui>();
  engine::Camera* cam = engine::Camera::Main(engine());
  if (!ui || !cam || !minimap) return;
  auto rect = minimap->GetComponent<engine::RectTransform>();
  if (!rect) return;
  const engine::PixelRect r = rect->rect();
  if (r.width <= 0) return;
  const engine::Transform& t = cam->transform();
  const Vector3 p = t.position();
  const float h = p.y - kGroundTop;
  // A camera at or below the ground has no such outline, and the divisions below rely on a
  // positive height.
  if (h <= 0) return;
  constexpr float kDeg = 3.14159265f / 180;
  const float pitch = t.eulerAngles().x;
  const float half = cam->fieldOfView / 2;
  const float aspect = static_cast<float>(ui->screenWidth()) / std::max(1, ui->screenHeight());
  // The field of view is vertical; the aspect ratio turns its half-angle tangent into the
  // horizontal one.
  const float tanHalfH = std::tan(half * kDeg) * aspect;
  // Ground distance ahead and half-width of the view at its near and far edges.
  auto edge = [&](float angle, float& ahead, float& halfWidth) {
    // The angle is measured down from the horizon. At 45 degrees and a height of 100 the edge lies
    // 100 m ahead, and its width follows from the slanted distance of about 141 m. Near or above
    // the horizon the tangent would reach zero or turn negative, so the angle is held at 2 degrees
    // or more and the distance at 1000 m or less.
    const float a = std::max(angle, 2.0f) * kDeg;
    ahead = std::min(h / std::tan(a), 1000.0f);
    halfWidth = std::sqrt(ahead * ahead + h * h) * tanHalfH;
  };
  float nearAhead, nearHalf, farAhead, farHalf;
  edge(pitch + half, nearAhead, nearHalf);
  edge(pitch - half, farAhead, farHalf);
  // Converts reference units to the square's real size: drawn 332 wide, it gives a scale of 2.
  const float scale = r.width / kMinimapSide;
  auto toMap = [&](float x, float z) {
    const Vector2 m = MinimapPoint({x, 0, z});
    // Corners beyond the map are pulled to its border, so the lines never leave the square.
    return Vector2{std::clamp(r.x + m.x * scale, r.x, r.x + r.width),
                   std::clamp(r.y + m.y * scale, r.y, r.y + r.height)};
  };
  // The camera's yaw is not used: x is taken as sideways and +z as ahead, which matches the zero
  // yaw set in DressBattleView. A turned camera would need the corners rotated.
  const Vector2 a = toMap(p.x - nearHalf, p.z + nearAhead),
                b = toMap(p.x + nearHalf, p.z + nearAhead);
  const Vector2 c = toMap(p.x + farHalf, p.z + farAhead), d = toMap(p.x - farHalf, p.z + farAhead);
  const Color white{1, 1, 1, 0.85f};
  ui->DrawLine(a, b, white);
  ui->DrawLine(b, c, white);
  ui->DrawLine(c, d, white);
  ui->DrawLine(d, a, white);
}

// Explosions are recognised by object name alone. The component test keeps one animation per
// object, although the whole scene is scanned every frame.
void ExplosionLooks::LateUpdate() {
  for (const auto& o : scene().objects()) {
    if (o->IsDestroyed() || o->name != "explosion") continue;
    if (!o->GetComponent<ExplosionAnim>()) o->AddComponent<ExplosionAnim>();
  }
}

void ExplosionAnim::Start() {
  // Update scales from this stored size, not from the current one, so the growth doesn't build up
  // from frame to frame.
  base_scale_ = transform().localScale();
  // The smoke is an object of its own, not a child, so the flash's scaling doesn't reach it.
  auto smoke = scene().CreateGameObject("smoke");
  smoke->transform().SetPosition(transform().position());
  auto m = AddMesh(*smoke, "sphere", {0.2f, 0.19f, 0.18f, 0.55f});
  m->transparent = true;
  m->castShadows = false;
  smoke->transform().SetLocalScale(base_scale_ * 0.5f);
  smoke_ = smoke;
  // The delay is the same kSmoke that Update fades over, so the smoke is removed about when it has
  // become fully clear.
  scene().Destroy(*smoke, kSmoke);
}

void ExplosionAnim::Update() {
  age_ += time().deltaTime;
  // Runs from 0 to 1 over the flash and then stays at 1.
  const float f = std::min(age_ / kFlash, 1.0f);
  // Flash: swells to twice its size, then shrinks away.
  const float grow = f < 1 ? 0.7f + 1.3f * f : std::max(0.0f, 2.0f - (age_ - kFlash) * 6);
  // The factor climbs from 0.7 to 2 during the flash, then falls by 6 a second: 1.4 after a
  // further 0.1 s, and 0 after a third of a second.
  transform().SetLocalScale(base_scale_ * grow);
  if (auto m = gameObject().GetComponent<engine::MeshRenderer>()) {
    Color c = m->color;
    // Opacity falls from 0.9 to 0.36 by the end of the flash; after that only the shrinking hides
    // it.
    c.a = 0.9f * (1 - 0.6f * f);
    m->color = c;
  }
  if (smoke_) {
    const float k = std::min(age_ / kSmoke, 1.0f);
    smoke_->transform().SetPosition(smoke_->transform().position() +
                                    Vector3{0, 3 * time().deltaTime, 0});
    // Grows from 0.5 to 1.3 times the explosion's first size while the opacity drops from 0.5 to
    // 0.
    smoke_->transform().SetLocalScale(base_scale_ * (0.5f + 0.8f * k));
    if (auto m = smoke_->GetComponent<engine::MeshRenderer>()) m->color.a = 0.5f * (1 - k);
  }
}

// Remembers the content service in place before, then installs its own. The component types must
// be registered before the templates are loaded, and the library is built on the registry, so the
// registry has to live as long as the library.
InterfaceLibrary::InterfaceLibrary(engine::Engine& engine, const std::filesystem::path& content)
    : engine_(&engine),
      previous_(engine.Service<engine::ContentLibrary>()),
      registry_(std::make_unique<engine::ComponentRegistry>()) {
  engine::RegisterUiComponents(*registry_);
  engine::RegisterRenderComponents(*registry_);
  library_ = std::make_unique<engine::ContentLibrary>(*registry_);
  try {
    engine::LoadUiTemplates(*library_, content);
  } catch (const engine::ContentError& e) {
    engine::log::Error("battle view: interface templates not loaded, plain bars instead: {}",
                       e.what());
  }
  // Reached after a load error too: the service is then installed with whatever was loaded, and
  // users must cope with a template that isn't there.
  engine.SetService<engine::ContentLibrary>(library_.get());
}

InterfaceLibrary::~InterfaceLibrary() {
  // Puts the earlier library back only if this one is still installed, so a service set by someone
  // else in the meantime is kept.
  if (engine_->Service<engine::ContentLibrary>() == library_.get()) {
    engine_->SetService<engine::ContentLibrary>(previous_);
  }
}

// Expects "Terrain", "Canvas3D", "minimap" and "FogOfWar" to exist already, since each is looked
// up once by name. `library` may be null; the enemy base marker is then built by hand.
void DressBattleView(engine::Scene& scene, const engine::ContentLibrary* library,
                     const BattleViewOptions& options) {
  // Camera over the player's base; MouseMvt moves it from the first frame.
  auto cam = scene.CreateGameObject("Main Camera");
  cam->tag = "MainCamera";
  cam->transform().SetPosition(MouseMvt::kHome);
  cam->transform().SetRotation(Quaternion::Euler(50, 0, 0));
  {
    auto c = cam->AddComponent<engine::Camera>();
    c->farClipPlane = 3000;
    c->backgroundColor = {0.55f, 0.68f, 0.82f, 1};
  }
  auto sun = scene.CreateGameObject("Sun");
  sun->transform().SetRotation(Quaternion::Euler(55, -35, 0));
  {
    auto l = sun->AddComponent<engine::Light>();
    l->shadowDistance = 220;
    l->ambientColor = {0.45f, 0.47f, 0.52f, 1};
  }

  // Ground: a look on the terrain object (its collider stays as it is).
  if (auto terrain = scene.Find("Terrain")) {
    auto look = scene.CreateGameObject("ground", &terrain->transform());
    // Sets the world position after parenting, so the ground lies at kGroundTop wherever the
    // terrain object itself stands.
    look->transform().SetPosition({0, kGroundTop, 0});
    look->transform().SetLocalScale({kFieldSize, 1, kFieldSize});
    auto m = AddMesh(*look, "plane", Color::white());
    m->SetTexture(MakeGroundTexture(options.decorationSeed));
  }
  Decorate(scene, options);

  // Life bars stand on a world canvas.
  if (auto c3d = scene.Find("Canvas3D")) {
    if (!c3d->GetComponent<engine::Canvas>()) {
      c3d->AddComponent<engine::Canvas>()->renderMode = engine::Canvas::Mode::World;
    }
    scene.CreateGameObject("LifeBarLooks")->AddComponent<LifeBarLooks>()->canvas3D = c3d;
  }

  // Screen interface: minimap square, frame-rate label, centre button.
  auto hud = scene.CreateGameObject("HUD");
  hud->AddComponent<engine::Canvas>()->sortingOrder = 1;
  if (auto minimap = scene.Find("minimap")) {
    minimap->transform().SetParent(&hud->transform(), false);
    if (!minimap->GetComponent<engine::RectTransform>()) {
      AddRect(*minimap, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {kMinimapSide, kMinimapSide});
      auto img = minimap->AddComponent<engine::Image>();
      // Nearly clear: the top-down camera draws the field inside; this only takes the taps
      // (a tap there is the camera's, never the battlefield's).
      img->color = {0, 0, 0, 0.05f};
      img->raycastTarget = true;
      auto frame = scene.CreateGameObject("Frame", &minimap->transform());
      AddRect(*frame, {0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {0, 0});
      auto f = frame->AddComponent<engine::Image>();
      f->sprite = "frame";
      f->border = 6;
      f->color = {0.85f, 0.9f, 0.95f, 0.8f};
      f->raycastTarget = false;
    }
    hud->AddComponent<MinimapIcons>()->minimap = minimap;
    hud->AddComponent<MinimapView>()->minimap = minimap;
    if (options.enemyBase) {
      const engine::ObjectTemplate* t = library ? library->FindTemplate("imgBase2") : nullptr;
      Ref<GameObject> marker = t ? scene.Instantiate(*t, &minimap->transform())
                                 : scene.CreateGameObject("imgBase2", &minimap->transform());
      auto rect = marker->GetComponent<engine::RectTransform>();
      // A template may bring its own rectangle and image; only what is missing is added, while the
      // position below is set in both cases.
      if (!rect) rect = AddRect(*marker, {0, 0}, {0, 0}, {0.5f, 0.5f}, {}, {16, 16});
      // Integer division truncated toward zero, as the attack mode places the marker.
      const Vector3 b = *options.enemyBase;
      // 12 m make one map unit and 83 is half of 166, the map's centre. A base at x = 240 lands at
      // 20 + 83 = 103; at x = -30 the division gives -2, hence 81.
      rect->anchoredPosition = {static_cast<float>(static_cast<int>(b.x) / 12 + 83),
                                static_cast<float>(static_cast<int>(b.z) / 12 + 83)};
      if (!marker->GetComponent<engine::Image>()) {
        auto img = marker->AddComponent<engine::Image>();
        img->color = {1, 0.2f, 0.15f, 0.85f};
        img->sprite = "circle";
        img->raycastTarget = false;
      }
    }
    // Top-down view drawn inside the square: 166 reference units cover 166 x 12 metres.
    auto top = scene.CreateGameObject("Minimap Camera");
    top->transform().SetPosition({0, 600, 0});
    top->transform().SetRotation(Quaternion::Euler(90, 0, 0));
    auto c = top->AddComponent<engine::Camera>();
    c->orthographic = true;
    // Half the height of the view: 166 x 12 / 2 = 996 m, so the square shows 1992 m, nearly the
    // whole fog area.
    c->orthographicSize = kMinimapSide * kMinimapMetresPerUnit / 2;
    c->depth = 1;
    // From 600 m up the ground is 601 m away, well within this limit.
    c->farClipPlane = 1000;
    c->backgroundColor = {0.1f, 0.14f, 0.1f, 1};
    // Refers to the square by object name, so renaming "minimap" must be done here as well.
    top->AddComponent<engine::CameraRect>()->target = "minimap";
  }
  {
    auto label = scene.CreateGameObject("txtFPS", &hud->transform());
    AddRect(*label, {0, 1}, {0, 1}, {0, 1}, {8, -6}, {320, 22});
    auto t = label->AddComponent<engine::Text>();
    t->fontSize = 14;
    t->color = {1, 1, 1, 1};
    t->wrap = false;
    label->AddComponent<FPS>();
  }
  {
    // The outcome line, empty until the owner of the battle fills it.
    auto label = scene.CreateGameObject("txtOutcome", &hud->transform());
    AddRect(*label, {0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -40}, {600, 40});
    auto t = label->AddComponent<engine::Text>();
    t->fontSize = 28;
    t->color = {1, 0.92f, 0.6f, 1};
    t->alignment = engine::TextAnchor::MiddleCenter;
    t->wrap = false;
  }
  // Without a hint no label is made at all, so a search for "txtHint" may find nothing.
  if (!options.hint.empty()) {
    auto label = scene.CreateGameObject("txtHint", &hud->transform());
    AddRect(*label, {0.5f, 0}, {0.5f, 0}, {0.5f, 0}, {0, 12}, {420, 24});
    auto t = label->AddComponent<engine::Text>();
    t->text = options.hint;
    t->fontSize = 14;
    t->color = {1, 1, 1, 0.8f};
    t->alignment = engine::TextAnchor::MiddleCenter;
    t->wrap = false;
  }
  {
    auto btn = scene.CreateGameObject("BtnCenter", &hud->transform());
    AddRect(*btn, {1, 0}, {1, 0}, {1, 0}, {-10, 10}, {96, 40});
    auto img = btn->AddComponent<engine::Image>();
    img->sprite = "rounded";
    img->border = 8;
    img->color = {0.95f, 0.58f, 0.16f, 0.95f};
    auto b = btn->AddComponent<engine::Button>();
    b->action = "BtnCenter";
    auto label = scene.CreateGameObject("Label", &btn->transform());
    AddRect(*label, {0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {0, 0});
    auto t = label->AddComponent<engine::Text>();
    t->text = "Center";
    t->fontSize = 16;
    t->color = {0.1f, 0.08f, 0.05f, 1};
    t->alignment = engine::TextAnchor::MiddleCenter;
    t->wrap = false;
  }

  // The fog plane: the FogOfWar component's texture on a plane 30 m up, over 2000 x 2000 m.
  if (auto fogObject = scene.Find("FogOfWar")) {
    if (auto fog = fogObject->GetComponent<FogOfWar>()) {
      auto plane = scene.CreateGameObject("fogPlane", &fogObject->transform());
      plane->transform().SetLocalScale({kFogSize, 1, kFogSize});
      auto m = AddMesh(*plane, "plane", Color::white());
      m->transparent = true;
      m->unlit = true;
      m->castShadows = false;
      // A smoky blue-grey that lets the ground show faintly, rather than a black hole: the
      // opaque pixels of the fog's copy (not yet refreshed) take the view's colour.
      if (fog->newTex) {
        for (auto& px : fog->newTex->mutablePixels()) {
          // The new colour's own opacity, 218, is still above 128, so these pixels go on counting
          // as opaque. Clear pixels are left as they are.
          if (px.a > 128) px = kFogColour;
        }
        // The pixels were written directly, so the texture has to be told that they changed.
        fog->newTex->MarkAllChanged();
      }
      m->SetTexture(fog->newTex);
      m->enabled = fog->visible;
    }
  }

  // Gestures and camera; the sound player (once per run: it survives scene loads).
  scene.CreateGameObject("ExplosionLooks")->AddComponent<ExplosionLooks>();
  auto mvt = scene.CreateGameObject("CameraControl")->AddComponent<MouseMvt>();
  if (options.lookAt) {
    // At 100 m the pitch is 100 / 6 + 40 degrees: the view's centre lies 66 m ahead.
    const Vector3 start{options.lookAt->x, 100, options.lookAt->z - 66};
    // MouseMvt gets the same start as the camera, so the two agree from the beginning.
    mvt->startPos = start;
    cam->transform().SetPosition(start);
    cam->transform().SetRotation(Quaternion::Euler(100.0f / 6 + 40, 0, 0));
  }
  // Dressing a second scene finds the first player still there and doesn't create another.
  if (!SoundControler::singleton)
    scene.CreateGameObject("SoundControler")->AddComponent<SoundControler>();
}

}  // namespace vorkan
