#include "serve/serve_command.h"

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "common/dropin_search.h"
#include "common/number_check.h"
#include "common/record_toggle.h"
#include "common/run.h"
#include "common/service/worker.h"
#include "common/stop_request.h"
#include "common/system_text.h"
#include "serve/access_guard.h"
#include "serve/event_hub.h"
#include "serve/panel_server.h"
#include "serve/routes.h"
#include "serve/token_file.h"
#include "serve/unit_api.h"
#include "serve/virtual_controls.h"

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace solvic::cli {
namespace {

struct ServeOptions {
  std::string listen = "127.0.0.1";
  int port = 8025;
  double pollSeconds = 2;
  std::optional<std::string> tokenFile;  // none: in the user's state directory
  bool newToken = false;
};

// Stops the server on SIGINT or SIGTERM. The signals are blocked in every
// thread (set up before any is started) and taken here, so no handler runs in
// the middle of a library call. On Windows: on Ctrl-C, Ctrl-Break or the
// console's closing (the system's handler thread sets a flag, read here).
class StopOnSignal {
 public:
  // `stop` ends whatever would keep the server from stopping (the event
  // streams); then the server is stopped.
  StopOnSignal(serve::PanelServer& server, std::function<void()> stop) {
#if !defined(_WIN32)
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    (void)std::signal(SIGPIPE, SIG_IGN);  // cannot fail for a signal that exists
    thread_ = std::thread([this, &server, stop = std::move(stop)] {
      const timespec wait{0, 200'000'000};
      while (!done_) {
        if (sigtimedwait(&signals_, nullptr, &wait) > 0) break;
      }
      if (!done_) stopServer(server, stop);
    });
#else
    watchForStopRequest();
    thread_ = std::thread([this, &server, stop = std::move(stop)] {
      while (!done_ && !stopRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!done_) stopServer(server, stop);
    });
#endif
  }
  ~StopOnSignal() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void stopServer(serve::PanelServer& server, const std::function<void()>& stop) {
    std::fprintf(stderr, "solvic: stopping the panel\n");
    stop();
    // A request to stop that came before the server started listening finds
    // nothing to stop yet: ask again until it has stopped.
    while (!done_) {
      server.stopListening();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

#if !defined(_WIN32)
  sigset_t signals_;
#endif
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Re-reads the live status blocks while a page is open.
class LivePoller {
 public:
  LivePoller(serve::UnitApi& api, std::chrono::milliseconds interval)
      : thread_([this, &api, interval] {
          std::unique_lock lock(mutex_);
          while (!stop_) {
            if (wake_.wait_for(lock, interval, [&] { return stop_; })) break;
            lock.unlock();
            api.pollLiveBlocks();
            lock.lock();
          }
        }) {}
  ~LivePoller() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

int runServe(const GlobalOptions& global, const ServeOptions& options) {
  if (global.insideBatch) return usageError("serve holds the connection itself: run it on its own");
  toggleRecordingOnSignal(global);
  // The token outlives the server, so that an open page works on after a
  // restart; --new-token shuts out every page that had the old one.
  std::string error;
  std::optional<std::string> tokenFile =
      options.tokenFile ? options.tokenFile : serve::defaultTokenFile(error);
  std::optional<std::string> token =
      tokenFile ? serve::loadOrMakeToken(*tokenFile, options.newToken, error) : std::nullopt;
  if (!token) {
    std::fprintf(stderr, "solvic: %s\n", error.c_str());
    return kExitFailed;
  }
  std::optional<serve::VirtualControls> controls;
  if (global.useVirtual) {
    std::vector<std::string> tried;
    std::optional<std::filesystem::path> dropin = findVirtualDropin(tried);
    if (dropin)
      controls = serve::VirtualControls::open(utf8FromPath(*dropin), chosenVirtualUnit(global.unit),
                                              error);
    if (!controls) {
      std::fprintf(stderr, "solvic: %s\n",
                   error.empty() ? "cannot find the virtual unit's drop-in" : error.c_str());
      return kExitFailed;
    }
  }
  if (!serve::isLoopback(options.listen))
    std::fprintf(stderr,
                 "solvic: warning: listening on %s: other machines can reach the panel; anyone "
                 "with the token can change the unit\n",
                 options.listen.c_str());

  serve::EventHub hub;  // outlives the worker, whose listener publishes to it
  serve::PanelServer server;
  // An open page's event stream holds its connection: end the streams, or
  // the server would wait for them. Before any other thread starts.
  StopOnSignal stopOnSignal(server, [&hub] { hub.close(); });
  service::Worker worker;
  serve::UnitApi api(worker, hub, controls);
  // What other programs sharing the unit change reaches the pages too.
  worker.addChangeListener(
      [&api](const service::ForeignChanges& changes) { api.otherProgramsChanged(changes); });
  worker.start();
  api.attach();

  const int port = options.port == 0 ? server.bind_to_any_port(options.listen)
                   : server.bind_to_port(options.listen, options.port) ? options.port
                                                                       : -1;
  if (port <= 0) {
    std::fprintf(stderr, "solvic: cannot listen on %s port %d (in use, or not an address here)\n",
                 options.listen.c_str(), options.port);
    return kExitFailed;
  }
  serve::RouteSettings routes{*token, serve::HostRule(options.listen, port)};
  serve::addRoutes(server, api, hub, routes);

  std::printf("%s/?token=%s\n", routes.hosts.origin().c_str(), token->c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "solvic: the control panel is at the address above; Ctrl-C stops it\n");
  std::fprintf(stderr,
               "solvic: its token is kept in %s for the next start (--new-token makes a new "
               "one)\n",
               tokenFile->c_str());

  {
    LivePoller poller(api,
                      std::chrono::milliseconds(static_cast<long>(options.pollSeconds * 1000)));
    server.listenAfterBind();
    hub.close();  // ends every event stream
  }
  return kExitSuccess;
}

}  // namespace

void addServeCommand(CLI::App& app, GlobalOptions& options) {
  auto serveOptions = std::make_shared<ServeOptions>();
  auto* command = app.add_subcommand(
      "serve",
      "Run the control panel: a local web page to see and change the unit (prints its address)");
  command->group("Services");
  command
      ->add_option("--listen", serveOptions->listen,
                   "Address to listen on (default 127.0.0.1; anything else is reachable from "
                   "other machines)")
      ->type_name("ADDR");
  command
      ->add_option("--port", serveOptions->port,
                   "Port to listen on (default 8025); 0 takes a free one")
      ->type_name("PORT")
      ->transform(wholeNumberFrom(0, 65535));
  command
      ->add_option(
          "--poll-interval", serveOptions->pollSeconds,
          "Seconds between re-reads of the live status blocks while a page is open (default 2)")
      ->type_name("SECONDS")
      ->transform(secondsFrom(0.2, 3600));
  command
      ->add_option("--token-file", serveOptions->tokenFile,
                   "File that keeps the access token across starts (default: solvic/panel-token "
                   "in the user's state directory, created for the user alone)")
      ->type_name("FILE");
  command->add_flag("--new-token", serveOptions->newToken,
                    "Make a new access token: pages opened with the old one are refused");
  setAction(command, options, [&options, serveOptions] {
    const int status = runServe(options, *serveOptions);
    stopCompleted();  // the connection is closed: a closing console may go
    return status;
  });
}

}  // namespace solvic::cli
