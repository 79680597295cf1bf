#include "gui/data/BackgroundWork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressDialog>
#include <QThread>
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

void runWithProgressDialog(QWidget* parent, const QString& label, WorkProgress& progress,
                           const std::function<void()>& work) {
    QProgressDialog bar(label, "Cancel", 0, 1000, parent);
    bar.setObjectName("barWork");
    // The work reads what the windows show, so nothing may change it meanwhile: no input
    // reaches any window until the dialog shows, and then only the dialog takes it.
    bar.setWindowModality(Qt::ApplicationModal);
    bar.setMinimumDuration(400);
    bar.setValue(0);
    QObject::connect(&bar, &QProgressDialog::canceled, &bar, [&progress] { progress.cancel.store(true); });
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
    auto tick = [&] {
        const std::int64_t total = progress.total.load();
        if (total > 0) {
            bar.setMaximum(1000);
            bar.setValue(static_cast<int>(1000 * progress.done.load() / total));
        } else {
            // A busy bar: the dialog shows itself on a change of value once the delay is past.
            bar.setMaximum(0);
            bar.setValue(bar.value() == 0 ? 1 : 0);
        }
    };
    QElapsedTimer sinceTick;
    sinceTick.start();
    while (!finished.load(std::memory_order_acquire)) {
        QCoreApplication::processEvents(
            bar.isVisible() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents, 10);
        if (sinceTick.elapsed() >= 25) {
            tick();
            sinceTick.restart();
        }
        QThread::msleep(2);
    }
    worker.join();
    bar.reset();
    if (failure) std::rethrow_exception(failure);
}

} // namespace quorvel::gui
