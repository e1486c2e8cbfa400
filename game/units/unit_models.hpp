#pragma once
// The per-model facts the unit code needs, read from content/tables/units.json (the table the
// game service counts army places with too): army places taken (the population cost) and the
// sound of a model's shots. Nothing of it is repeated in code.
//
// The table in use is process-wide and main-thread only: the program installs the one of its
// content folder (Use); until then the first use loads the build's content folder. A table
// that cannot be read is logged and leaves every model costless and silent.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vorkan {

struct UnitModel {
  int model = 0;
  std::string name;
  int size = 0;           // army places taken
  std::string shotSound;  // "slug", "fire", "tank", or empty (silent)
};

class UnitModels {
 public:
  // Throws engine::ContentError naming `source` and the key at fault.
  static UnitModels FromJson(const nlohmann::json& j, const std::string& source);
  static UnitModels Load(const std::filesystem::path& file);

  // The table in use, and installing one (the program, from its content folder).
  static const UnitModels& Current();
  static void Use(UnitModels table);

  // The entry of `model`, or null when the table does not list it.
  const UnitModel* Of(int model) const;
  const std::vector<UnitModel>& models() const { return models_; }

 private:
  std::vector<UnitModel> models_;
};

}  // namespace vorkan
