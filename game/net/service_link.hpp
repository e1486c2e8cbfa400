#pragma once
// Where the game service lives, as the program decides it at start-up (configured address,
// `--service URL`, or the embedded service). The program keeps one and registers it on the
// engine (engine.SetService<ServiceLink>) before the loading scene is made; Internet takes its
// base URL from it, and the loading scene offers `startEmbedded` as "play offline". Main
// thread only.
#include <functional>
#include <string>

namespace vorkan {

struct ServiceLink {
  // Base URL of the service, "http(s)://host:port/path/" ending in "/"; empty when none.
  std::string url;
  // True when `url` is the service running inside this process.
  bool embedded = false;
  // Starts the embedded service when it is not running yet and returns its base URL, or an
  // empty text when it cannot start (logged by the callee). Unset when the program has none
  // to offer. The caller stores the result in `url` and sets `embedded`.
  std::function<std::string()> startEmbedded;
};

}  // namespace vorkan
