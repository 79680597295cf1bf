#pragma once
// A refused field says why without a message box: a red frame around it and the reason in one
// line of the status bar, both gone once the field is accepted (or can no longer be edited).

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QLabel;
class QStatusBar;
class QWidget;

namespace quorvel::gui {

class RefusalDisplay : public QObject {
  public:
    RefusalDisplay(QStatusBar* bar, QObject* parent);

    void refuse(QWidget* field, const QString& reason);
    void accept(QWidget* field);

    // The field the status bar explains now, if any.
    QWidget* refusedField() const { return shown_; }
    QLabel* label() const { return label_; }

    // Runs when the reason leaves the status bar, which may then show its own message again.
    std::function<void()> onCleared;

    // The frame a refused field gets.
    static const char* const RefusedStyle;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QStatusBar* bar_;
    QLabel* label_;
    QPointer<QWidget> shown_;
};

} // namespace quorvel::gui
