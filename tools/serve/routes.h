// The panel's HTTP face: the page, the JSON API and the event stream on one
// httplib server, behind the access checks (Host, token, Origin, JSON bodies,
// the body size limit).
#pragma once

#include <cstddef>
#include <string>

#include "serve/access_guard.h"
#include "serve/event_hub.h"
#include "serve/unit_api.h"

namespace httplib {
class Server;
}

namespace solvic::cli::serve {

struct RouteSettings {
  std::string token;
  HostRule hosts;
  std::size_t bodyLimit = 16 * 1024;  // far above the largest request (an EDID in hex)
  std::size_t maxEventStreams = 4;    // each open page holds one server thread
};

void addRoutes(httplib::Server& server, UnitApi& api, EventHub& hub, const RouteSettings& settings);

}  // namespace solvic::cli::serve
