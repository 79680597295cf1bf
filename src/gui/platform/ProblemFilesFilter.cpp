/*
 * Leaves out of a file listing those files that isDataFileOfPair recognises by their path; over
 * any model but a QFileSystemModel it hides nothing.
 */
#include "gui/platform/ProblemFilesFilter.h"

#include <QFileSystemModel>

#include "results/ProblemPaths.h"

namespace quorvel::gui {

bool ProblemFilesFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!files) return true;
    const QModelIndex entry = files->index(sourceRow, 0, sourceParent);
    // Folders pass before the path is tested, so the user can still open one whose name looks like
    // a data file's.
    if (files->isDir(entry)) return true;
    return !isDataFileOfPair(files->filePath(entry).toStdString());
}

} // namespace quorvel::gui
