#include "gui/data/BackgroundWork.h"

#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <thread>

namespace quorvel::gui {

void runInBackground(const std::function<void()>& work, const std::function<void()>& tick) {
    std::atomic<bool> finished{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        finished.store(true, std::memory_order_release);
    });
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(25);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (tick) tick();
        if (finished.load(std::memory_order_acquire)) loop.quit();
    });
    timer.start();
    loop.exec(QEventLoop::ExcludeSocketNotifiers);
    worker.join();
    if (tick) tick();
    if (failure) std::rethrow_exception(failure);
}

} // namespace quorvel::gui
