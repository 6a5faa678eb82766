// Runtime's windows (the rest of Runtime is runtime.cpp): the list, lookup, closing and the
// last-window rule, the navigation bookkeeping and what each verdict leads to, new documents and
// restarts after a lost page.
#include <algorithm>

#include "shell/origin.hpp"
#include "shell/runtime.hpp"

namespace halvix::shell::detail {

// A first request, or one at least kRestartSpacing after the last start, gets now and counts as a
// start at once. An earlier one gets wait a single time, which leaves the caller to do the delayed
// restart; further ones get waiting until started() is called. If the spacing were 10 s, requests
// at 0, 4 and 6 s would get now, wait and waiting.
RestartThrottle::Answer RestartThrottle::ask(Clock::time_point now) {
  if (waiting_) return Answer::waiting;
  if (last_ && now - *last_ < kRestartSpacing) {
    waiting_ = true;
    return Answer::wait;
  }
  last_ = now;
  return Answer::now;
}

// Called as the delayed restart runs: the next spacing counts from this moment, and without the
// cleared flag ask() would answer waiting for good.
void RestartThrottle::started(Clock::time_point now) {
  waiting_ = false;
  last_ = now;
}

std::string Window::start_url() const { return local_url(config_.url); }

Status Runtime::open_window(const WindowConfig& config) {
  // Listed before it is made, so that the end finds whatever a failure leaves half made.
  Window& window = *windows_.emplace_back(new_window(config));
  // Set before create(), so that find_window already finds the window while it is being made.
  window.open_ = true;
  return window.create();
}

std::vector<std::string> Runtime::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& window : windows_) {
    if (window->open_) labels.push_back(window->label());
  }
  return labels;
}

// The pointer is borrowed from windows_. A closed window stays in that list but is no longer
// found.
Window* Runtime::find_window(std::string_view label) const {
  for (const auto& window : windows_) {
    if (window->open_ && window->label() == label) return window.get();
  }
  return nullptr;
}

std::optional<WindowFacts> Runtime::window_facts(std::string_view label) const {
  Window* window = find_window(label);
  if (!window) return std::nullopt;
  return window->facts();
}

std::string Runtime::document_url(std::string_view label) const {
  Window* window = find_window(label);
  return window ? window->document_url() : "";
}

// Both fields are set before the first close, since window_destroyed passes exit_code_ on when the
// last window goes. It only clears open_ and erases nothing, so a window destroyed inside close()
// does not upset this loop.
void Runtime::close_all(int code) {
  exit_code_ = code;
  closing_ = true;
  for (auto& window : windows_) {
    if (window->open_) window->close();
  }
}

void Runtime::window_destroyed(Window& window) {
  closing_ = true;
  // A second report for the same window ends here and cannot ask for the quit again.
  if (!window.open_) return;
  window.open_ = false;
  if (window_labels().empty()) quit_loop(exit_code_);
}

void Runtime::load_url(std::string_view label, const std::string& url) {
  if (Window* window = find_window(label)) {
    // Noted before the load, because on_navigation hands it to decide_navigation.
    window->allowed_navigation_ = url;
    window->load(url);
  }
}

void Runtime::allow_once(std::string_view label, std::string url) {
  if (Window* window = find_window(label)) window->allowed_navigation_ = std::move(url);
}

// The work keeps the label, not the window, and looks it up again when it runs: a window closed in
// between, or a runtime that is closing, drops the work. The shared pointer keeps the runtime
// alive until then.
void Runtime::later(std::string_view label, std::function<void(Window&)> work) {
  post([self = shared_from_this(), label = std::string(label), work = std::move(work)] {
    if (self->closing_) return;
    if (Window* window = self->find_window(label)) work(*window);
  });
}

bool Runtime::on_navigation(Window& window, Navigation asked) {
  const std::string current = window.document_url();
  asked.current = current;
  asked.allowed = window.allowed_navigation_;
  // A copy, since work given to later() runs after this call has returned.
  const std::string url(asked.url);
  switch (decide_navigation(asked)) {
    case Verdict::load:
      return true;
    case Verdict::load_asked:
      // The permission is spent by the navigation that used it.
      window.allowed_navigation_.clear();
      return true;
    case Verdict::load_at_root:
      later(window.label(), [to = with_root_path(url)](Window& shown) { shown.load(to); });
      return false;
    case Verdict::cancel:
      return false;
    case Verdict::to_opener:
      // The desktop may take its time: not inside the toolkit's callback either.
      later(window.label(), [url](Window& from) { from.runtime().open_outward(url); });
      return false;
  }
  return false;
}

void Runtime::on_new_document(Window& window) { listeners_.forget_window(window.label()); }

void Runtime::on_page_lost(Window& window, PageLoss loss) {
  if (closing_) return;
  // One throttle per kind of loss, so a lost engine does not hold up the restart of a lost page.
  RestartThrottle& throttle = window.restarts_[static_cast<int>(loss)];
  switch (throttle.ask(now())) {
    case RestartThrottle::Answer::now:
      break;
    case RestartThrottle::Answer::waiting:
      return;
    case RestartThrottle::Answer::wait: {
      // The clock is read again after ask(), so the due time may have passed: never a negative
      // delay.
      const Clock::duration wait = std::max(throttle.due_at() - now(), Clock::duration::zero());
      post_after(wait, [self = shared_from_this(), label = window.label(), loss] {
        if (self->closing_) return;
        Window* lost = self->find_window(label);
        if (!lost) return;
        // Before the restart itself, so that a loss during it is already measured against this
        // start.
        lost->restarts_[static_cast<int>(loss)].started(self->now());
        self->start_afresh(*lost, loss);
      });
      return;
    }
  }
  start_afresh(window, loss);
}

void Runtime::start_afresh(Window& window, PageLoss loss) {
  if (loss == PageLoss::page) {
    listeners_.forget_window(window.label());
    return window.start_again(loss);
  }
  // The web view is gone with its engine: made again out of the engine's own callback.
  later(window.label(), [](Window& lost) {
    lost.runtime().listeners_.forget_window(lost.label());
    lost.start_again(PageLoss::engine);
  });
}

}  // namespace halvix::shell::detail
