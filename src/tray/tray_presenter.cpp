#include "tray/tray_presenter.h"

#include <chrono>

namespace melvora::tray {

TrayPresenter::TrayPresenter(Clock& clock, TrayTicker::Post post_blocking,
                             std::shared_ptr<TickWaiter> waiter)
    : clock_(clock),
      ticker_(std::move(post_blocking), [this] { return state_.anything_ticking(); },
              [this] { refresh_title(); }, std::move(waiter)) {}

std::string TrayPresenter::current_title() {
  const int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             clock_.now().time_since_epoch())
                             .count();
  return compose_title(state_.snapshot(), now_ms);
}

void TrayPresenter::refresh_title() {
  const std::string title = current_title();
  if (TrayView* view = view_.load()) view->set_title(title);
}

void TrayPresenter::set_icon_dark(bool dark) {
  if (TrayView* view = view_.load()) view->set_icon_dark(dark);
}

}  // namespace melvora::tray
