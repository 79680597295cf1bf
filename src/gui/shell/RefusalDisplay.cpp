#include "gui/shell/RefusalDisplay.h"

#include <QEvent>
#include <QLabel>
#include <QStatusBar>
#include <QWidget>

namespace quorvel::gui {

const char* const RefusalDisplay::RefusedStyle =
    "QLineEdit { border: 2px solid #d00000; border-radius: 3px; padding: 0px 1px; }";

RefusalDisplay::RefusalDisplay(QStatusBar* bar, QObject* parent)
    : QObject(parent), bar_(bar), label_(new QLabel(bar)) {
    label_->setObjectName("lblRefusal");
    label_->setContentsMargins(4, 0, 4, 0);
    label_->hide();
    bar_->addWidget(label_, 1);
}

void RefusalDisplay::refuse(QWidget* field, const QString& reason) {
    if (shown_ && shown_ != field) accept(shown_);
    if (!field->property("refused").toBool()) {
        field->setProperty("refused", true);
        field->setStyleSheet(RefusedStyle);
        field->installEventFilter(this);
    }
    shown_ = field;
    // The reason is the newest thing to say; a message of the moment gives way to it.
    bar_->clearMessage();
    label_->setText(reason);
    label_->show();
}

void RefusalDisplay::accept(QWidget* field) {
    if (!field || !field->property("refused").toBool()) return;
    field->setProperty("refused", false);
    field->setStyleSheet(QString());
    field->removeEventFilter(this);
    if (shown_ != field) return;
    shown_ = nullptr;
    label_->clear();
    label_->hide();
    if (onCleared) onCleared();
}

bool RefusalDisplay::eventFilter(QObject* watched, QEvent* event) {
    // A field disabled meanwhile (Open takes the number field away) is no longer refused.
    if (event->type() == QEvent::EnabledChange) {
        auto* field = static_cast<QWidget*>(watched);
        if (!field->isEnabled()) accept(field);
    }
    return false;
}

} // namespace quorvel::gui
