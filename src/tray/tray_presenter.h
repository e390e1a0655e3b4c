#pragma once
// The tray's side of the UI's events: stores the display state, composes and sets the title,
// runs the ticker and swaps the icon. Works without a tray (the state is still kept).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/clock.h"
#include "tray/tray_state.h"
#include "tray/tray_ticker.h"

namespace melvora::tray {

// Where the title and icon go; implemented by the real tray. Callable from any thread.
class TrayView {
 public:
  virtual ~TrayView() = default;
  virtual void set_title(const std::string& title) = 0;  // empty removes the title
  virtual void set_icon_dark(bool dark) = 0;            // dark theme: the white icon
};

class TrayPresenter {
 public:
  TrayPresenter(Clock& clock, TrayTicker::Post post_blocking,
                std::shared_ptr<TickWaiter> waiter = std::make_shared<SecondTickWaiter>());

  // Connects the real tray once it exists; null (no tray) keeps title and icon changes silent.
  void attach(TrayView* view) { view_.store(view); }

  void set_unread_count(uint64_t count) { state_.set_unread_count(count); }
  void set_timer_state(bool active, int64_t started_at_ms) { state_.set_timer(active, started_at_ms); }
  void set_pomodoro_state(bool running, int64_t started_at_ms, uint64_t work_min,
                          uint64_t break_min) {
    state_.set_pomodoro(running, started_at_ms, work_min, break_min);
  }
  void restart_ticker() { ticker_.restart(); }
  void stop_ticker() { ticker_.stop(); }
  void refresh_title();
  void set_icon_dark(bool dark);

  // The title for the current state at the clock's present time.
  std::string current_title();
  const TrayDisplayState& state() const { return state_; }
  TrayTicker& ticker() { return ticker_; }

 private:
  Clock& clock_;
  TrayDisplayState state_;
  std::atomic<TrayView*> view_{nullptr};
  TrayTicker ticker_;
};

}  // namespace melvora::tray
