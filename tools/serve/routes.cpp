#include "serve/routes.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/output/json_text.h"
#include "serve/connection_markers.h"
#include "serve/panel_page.h"

namespace solvic::cli::serve {
namespace {

using nlohmann::json;

// An open page hears at least this often: a page that went away is noticed
// when this write fails, which frees its stream for the next one.
constexpr std::chrono::seconds kKeepAlive{5};

void send(httplib::Response& res, const Reply& reply) {
  res.status = reply.status;
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(jsonText(reply.body), "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& failure,
            const std::string& reason) {
  send(res, {status, {{"error", reason}, {"failure", failure}}});
}

// The request's JSON body as an object, or a 400 with the parser's reason.
bool parseBody(const httplib::Request& req, httplib::Response& res, json& body) {
  body = json::parse(req.body, nullptr, false);
  if (body.is_discarded()) {
    refuse(res, 400, "bad_input", "the body is not valid JSON");
    return false;
  }
  if (!body.is_object()) {
    refuse(res, 400, "bad_input", "the body must be a JSON object");
    return false;
  }
  return true;
}

// A POST route: its body parsed, then the operation.
template <typename Operation>
httplib::Server::Handler post(Operation operation) {
  return [operation](const httplib::Request& req, httplib::Response& res) {
    json body;
    if (parseBody(req, res, body)) send(res, operation(req, body));
  };
}

// Only this server's own files and requests: no inline script or style, so
// that even a crafted value the page shows can run nothing and reach nothing.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
    "img-src 'self' data: blob:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

void sendPageFile(httplib::Response& res, std::string_view content, std::string_view type) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("Content-Security-Policy", kPagePolicy);
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Frame-Options", "DENY");
  res.set_content(content.data(), content.size(), std::string(type));
}

// The route of a page file, as httplib's pattern (a regular expression) for
// exactly its path: the document at "/", every other file at "/NAME". A
// name holds letters, digits, '_', '-' and the dot of its ending (the build
// refuses any other), and the dot alone means more in a pattern.
std::string pagePathPattern(std::string_view name) {
  if (name == kPageDocument) return "/";
  std::string pattern = "/";
  for (const char c : name) {
    if (c == '.') pattern += '\\';
    pattern += c;
  }
  return pattern;
}

bool isApi(const std::string& path) { return path.rfind("/api/", 0) == 0; }

bool carriesBody(const httplib::Request& req) {
  return req.has_header("Transfer-Encoding") ||
         (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0");
}

// Why a request's own headers could be read in two ways (which Host it names,
// where its body ends), or nothing. A proxy in front and this server could
// each take a different reading, so such a request is refused whole.
// The bytes a header's name may hold (HTTP's "token").
bool isTokenByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::optional<std::string> ambiguousHeaders(const httplib::Request& req) {
  // White space before a colon ("Transfer-Encoding : chunked") or a control
  // byte in a field is read one way here and another by the next program.
  for (const auto& [name, value] : req.headers) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
          return isTokenByte(static_cast<unsigned char>(c));
        }))
      return "a header's name holds white space or a byte that no name may hold";
    if (std::any_of(value.begin(), value.end(), [](char c) {
          const auto b = static_cast<unsigned char>(c);
          return (b < 0x20 && b != '\t') || b == 0x7F;
        }))
      return "the header " + name + " holds a control byte";
  }
  if (req.get_header_value_count("Host") > 1) return "the request has more than one Host header";
  const std::size_t lengths = req.get_header_value_count("Content-Length");
  if (lengths > 1) return "the request has more than one Content-Length header";
  if (lengths == 1 && req.has_header("Transfer-Encoding"))
    return "the request has both Content-Length and Transfer-Encoding";
  if (req.get_header_value_count("Transfer-Encoding") > 1)
    return "the request has more than one Transfer-Encoding header";
  if (lengths == 1) {
    const std::string length = req.get_header_value("Content-Length");
    if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos)
      return "the Content-Length header is not a number";
  }
  return std::nullopt;
}

}  // namespace

void addRoutes(httplib::Server& server, UnitApi& api, EventHub& hub,
               const RouteSettings& settings) {
  server.set_payload_max_length(settings.bodyLimit);

  // Every request is checked before its body is read: headers that say one
  // thing only, the Host (no DNS rebinding), the Origin of a browser's
  // request (no other web page), the token (every API call, whatever its
  // body), a JSON body for every change.
  auto check = [settings](const httplib::Request& req, httplib::Response& res) {
    if (auto ambiguous = ambiguousHeaders(req)) {
      refuse(res, 400, "bad_request", *ambiguous);
      return httplib::Server::HandlerResponse::Handled;
    }
    // Only a change has a body. httplib would leave a GET's unread, and
    // it would be read as the next request: refused, with its connection.
    if (req.method != "POST" && carriesBody(req)) {
      refuse(res, 400, "bad_request", "only POST requests may carry a body");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!settings.hosts.allows(req.get_header_value("Host"))) {
      refuse(res, 403, "forbidden_host",
             "this server answers only to " + settings.hosts.origin() +
                 " (the Host header named another)");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin") && !settings.hosts.allowsOrigin(req.get_header_value("Origin"))) {
      refuse(res, 403, "forbidden_origin", "requests from other web pages are not served");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!isApi(req.path)) return httplib::Server::HandlerResponse::Unhandled;
    const std::string authorization = req.get_header_value("Authorization");
    auto token = bearerToken(authorization);
    if (!token || !sameSecret(*token, settings.token)) {
      res.set_header("WWW-Authenticate", "Bearer");
      refuse(res, 401, "unauthorized",
             "send the token printed at start as \"Authorization: Bearer TOKEN\"");
      // Without the token a client holds no connection: it cannot keep one
      // open that a request with the token would need.
      closeConnectionAfterThisAnswer(res);
      return httplib::Server::HandlerResponse::Handled;
    }
    markConnectionTrusted();
    if (req.method == "POST" && !isJsonContentType(req.get_header_value("Content-Type"))) {
      refuse(res, 415, "bad_content_type",
             "changes take a JSON body (Content-Type: application/json)");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  };
  // A request refused here has not had its body read: its connection ends
  // with the answer, so that the body is never read as the next request.
  server.set_pre_routing_handler([check](const httplib::Request& req, httplib::Response& res) {
    const httplib::Server::HandlerResponse verdict = check(req, res);
    if (verdict == httplib::Server::HandlerResponse::Handled &&
        (carriesBody(req) || ambiguousHeaders(req)))
      closeConnectionAfterThisAnswer(res);
    closeIfOnProbationWithoutToken(res);
    return verdict;
  });
  // A client that asks before sending its body hears the same checks first,
  // and is invited to send it only when they pass.
  server.set_expect_100_continue_handler(
      [check](const httplib::Request& req, httplib::Response& res) {
        if (check(req, res) == httplib::Server::HandlerResponse::Unhandled) return 100;
        closeConnectionAfterThisAnswer(res);
        return res.status;
      });

  // The page and its files are the same for everyone and hold no secret:
  // the token stays in the address the owner opened.
  for (const PageFile& file : pageFiles()) {
    server.Get(pagePathPattern(file.name), [file](const httplib::Request&, httplib::Response& res) {
      sendPageFile(res, file.content, file.type);
    });
  }

  server.Get("/api/version",
             [&api](const httplib::Request&, httplib::Response& res) { send(res, api.version()); });
  server.Get("/api/connection", [&api](const httplib::Request&, httplib::Response& res) {
    send(res, api.connection());
  });
  server.Get("/api/summary",
             [&api](const httplib::Request&, httplib::Response& res) { send(res, api.summary()); });
  server.Get("/api/settings", [&api](const httplib::Request&, httplib::Response& res) {
    send(res, api.settings());
  });
  server.Get(R"(/api/status/([^/]+))", [&api](const httplib::Request& req, httplib::Response& res) {
    send(res, api.status(req.matches[1].str()));
  });
  server.Get(R"(/api/infoframes/([^/]+))",
             [&api](const httplib::Request& req, httplib::Response& res) {
               send(res, api.infoFrame(req.matches[1].str()));
             });
  server.Get(R"(/api/edid/([^/]+)/([^/]+))",
             [&api](const httplib::Request& req, httplib::Response& res) {
               send(res, api.edid(req.matches[1].str(), req.matches[2].str()));
             });

  server.Post(R"(/api/settings/([^/]+))",
              post([&api](const httplib::Request& req, const json& body) {
                return api.setSetting(req.matches[1].str(), body);
              }));
  server.Post(R"(/api/edid/custom/([^/]+))",
              post([&api](const httplib::Request& req, const json& body) {
                return api.writeEdid(req.matches[1].str(), body);
              }));
  server.Post(R"(/api/infoframes/([^/]+))",
              post([&api](const httplib::Request& req, const json& body) {
                return api.sendInfoFrame(req.matches[1].str(), body);
              }));
  server.Post("/api/cec", post([&api](const httplib::Request&, const json& body) {
                return api.sendCec(body);
              }));
  server.Post("/api/osd/text", post([&api](const httplib::Request&, const json& body) {
                return api.osdText(body);
              }));
  server.Post("/api/edid/custom-table", post([&api](const httplib::Request&, const json& body) {
                return api.edidCustomTable(body);
              }));
  server.Post("/api/edid/dolby-vision", post([&api](const httplib::Request&, const json& body) {
                return api.edidDolbyVision(body);
              }));
  server.Post(R"(/api/scaler/([^/]+))", post([&api](const httplib::Request& req, const json& body) {
                return api.scalerPort(req.matches[1].str(), body);
              }));
  server.Post("/api/osd/params", post([&api](const httplib::Request&, const json& body) {
                return api.osdParameters(body);
              }));
  server.Post("/api/hotplug", post([&api](const httplib::Request&, const json& body) {
                return api.hotPlug(body);
              }));
  server.Post("/api/factory-reset", post([&api](const httplib::Request&, const json& body) {
                return api.factoryReset(body);
              }));
  server.Post("/api/virtual/plug", post([&api](const httplib::Request&, const json& body) {
                return api.plugVirtual(body);
              }));

  // ?trace=1: a page that shows the wire view, which alone hears the trace.
  server.Get("/api/events", [&api, &hub, settings](const httplib::Request& req,
                                                   httplib::Response& res) {
    const bool trace = req.get_param_value("trace") == "1";
    std::shared_ptr<EventHub::Subscription> subscription =
        hub.subscribe(settings.maxEventStreams, trace);
    if (!subscription) {
      refuse(res, 503, "busy", "too many pages are open; close one and reload");
      return;
    }
    // The page learns the connection's state at once, then every change.
    std::string first = formatServerSentEvent({"connection", jsonText(api.connection().body)});
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream", [subscription, first](std::size_t, httplib::DataSink& sink) mutable {
          if (!first.empty()) {
            std::string greeting = std::move(first);
            first.clear();
            return sink.write(greeting.data(), greeting.size());
          }
          std::optional<Event> event =
              subscription->next(std::chrono::duration_cast<std::chrono::milliseconds>(kKeepAlive));
          if (subscription->closed()) {
            sink.done();
            return true;
          }
          const std::string text =
              event ? formatServerSentEvent(*event) : std::string(": keep-alive\n\n");
          return sink.write(text.data(), text.size());
        });
  });

  // Whatever ends in an error without a body of its own (an unknown path, a
  // body over the limit, a malformed request) still answers in JSON.
  server.set_error_handler([settings](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    // An error httplib answers by itself may leave bytes of the request
    // unread: a head it stopped parsing at a bad request line or header
    // line, a body over the limit or one it never read. None of them may be
    // read as the next request, so the connection ends with the answer.
    closeConnectionAfterThisAnswer(res);
    switch (res.status) {
      case 404:
        refuse(res, 404, "not_found", "no such page or API route");
        break;
      case 413:
        refuse(res, 400, "bad_input",
               "the body is larger than " + std::to_string(settings.bodyLimit) + " bytes");
        break;
      default:
        refuse(res, res.status, "bad_request", "the request could not be served");
        break;
    }
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, const std::exception_ptr&) {
        refuse(res, 500, "internal", "the server failed on this request");
      });
}

}  // namespace solvic::cli::serve
