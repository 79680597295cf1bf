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

namespace {

// Runs work on a thread of its own; rethrowFailure() passes on what it threw, once joined.
class Worker {
  public:
    explicit Worker(const std::function<void()>& work)
        : thread_([this, &work] {
              try {
                  work();
              } catch (...) {
                  failure_ = std::current_exception();
              }
              finished_.store(true, std::memory_order_release);
          }) {}
    bool finished() const { return finished_.load(std::memory_order_acquire); }
    void join() { thread_.join(); }
    void rethrowFailure() const {
        if (failure_) std::rethrow_exception(failure_);
    }

  private:
    std::atomic<bool> finished_{false};
    std::exception_ptr failure_;
    std::thread thread_; // last: it starts once the flags above exist
};

} // namespace

void runInBackground(const std::function<void()>& work, const std::function<void()>& tick) {
    Worker worker(work);
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(25);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (tick) tick();
        if (worker.finished()) loop.quit();
    });
    timer.start();
    loop.exec(QEventLoop::ExcludeSocketNotifiers);
    worker.join();
    if (tick) tick();
    worker.rethrowFailure();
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
    Worker worker(work);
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
    while (!worker.finished()) {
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
    worker.rethrowFailure();
}

} // namespace quorvel::gui
