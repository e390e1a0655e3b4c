#pragma once
// One-shot loopback listener for the browser sign-in: waits on 127.0.0.1 for the redirect to
// /auth/callback, answers a success page, emits "auth-callback" and brings the main window
// forward; gives up with "auth-flow-failed" when the deadline passes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

#include "core/app_handle.h"
#include "core/clock.h"
#include "core/result.h"

namespace melvora::auth_server {

struct AuthListenerOptions {
  std::chrono::milliseconds deadline = std::chrono::seconds(300);
  // Time source for the deadline and the per-connection time-outs; the system clock when null.
  Clock* clock = nullptr;
  // Called last on the listener's thread, after its final use of the application handle.
  std::function<void()> on_finished;
  // A stop request ends the listener within one poll interval, without any event.
  std::stop_token stop;
};

// Binds a fresh listener and returns its port at once; the listener runs on its own thread.
// `app` must outlive that thread; AuthListeners below stops the application's listeners in time.
Result<std::uint16_t> start_auth_listener(AppHandle& app);
Result<std::uint16_t> start_auth_listener(AppHandle& app, AuthListenerOptions options);

// The application's sign-in listeners. Each runs on a thread of its own that ends by itself at
// its deadline; destruction stops those still waiting and returns once every one has made its
// last use of `app`. A thread may run on for a moment after that, touching only state it shares.
class AuthListeners {
 public:
  explicit AuthListeners(AppHandle& app);
  ~AuthListeners();
  AuthListeners(const AuthListeners&) = delete;
  AuthListeners& operator=(const AuthListeners&) = delete;

  Result<std::uint16_t> start();
  // Stops the listeners still waiting and returns once none uses `app` any more; later starts
  // are stopped at once. The destructor does the same.
  void stop();

 private:
  struct Live;
  AppHandle& app_;
  std::stop_source stop_;
  std::shared_ptr<Live> live_;
};

}  // namespace melvora::auth_server
