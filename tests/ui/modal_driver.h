// Acts on the modal window that a call shows and waits in: once a window of
// type T (or derived from it) is the active modal one, `act` runs on it, from the event loop the
// call waits in. The watch ends with the object, so that a window that never
// came cannot be acted on by a later test.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>

namespace sample {

template <typename T>
class WhenModal {
public:
    explicit WhenModal(std::function<void(T*)> act) : poll_(std::make_unique<QTimer>()) {
        QObject::connect(poll_.get(), &QTimer::timeout, [this, act = std::move(act)] {
            if (auto* window = dynamic_cast<T*>(QApplication::activeModalWidget())) {
                poll_->stop();
                act(window);
            }
        });
        poll_->start(0);
    }
    WhenModal(const WhenModal&) = delete;
    WhenModal& operator=(const WhenModal&) = delete;

private:
    std::unique_ptr<QTimer> poll_;
};

}  // namespace sample
