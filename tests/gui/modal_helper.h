#pragma once
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace varrow::test {

// Acts on modal windows from inside their own event loop: the code that opened one is blocked
// in its exec() until it closes. Each action runs once, on the first visible top-level window of
// its type; the timers stop with the object.
class ModalActions {
 public:
  ~ModalActions() {
    for (auto& timer : timers) timer->stop();
  }

  // `done` is set once the action ran.
  template <class Window>
  std::shared_ptr<bool> When(std::function<void(Window&)> act) {
    auto done = std::make_shared<bool>(false);
    auto timer = std::make_unique<QTimer>();
    QTimer* raw = timer.get();
    QObject::connect(raw, &QTimer::timeout, [raw, done, act] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = dynamic_cast<Window*>(widget);
        if (!window || !window->isVisible()) continue;
        raw->stop();
        act(*window);
        *done = true;
        return;
      }
    });
    raw->start(10);
    timers.push_back(std::move(timer));
    return done;
  }

 private:
  std::vector<std::unique_ptr<QTimer>> timers;
};

}  // namespace varrow::test
