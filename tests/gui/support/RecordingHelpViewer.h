#pragma once
// A help viewer that records the paths it was asked to show.

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "gui/platform/HelpViewer.h"

namespace quorvel::gui {

class RecordingHelpViewer : public HelpViewer {
  public:
    // Succeeds when the file exists and is readable, as the real viewer does.
    bool show(const QString& path) override {
        paths.append(path);
        QFileInfo info(path);
        return info.isFile() && info.isReadable();
    }
    void close() override { ++closes; }

    QStringList paths;
    int closes = 0;
};

} // namespace quorvel::gui
