// The Open dialog lists problem files only: the data file of a pair is hidden, and choosing one
// by name opens the pair through its problem file.

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>

#include "ShellFixture.h"
#include "gui/platform/QtDialogs.h"

using namespace quorvel;
using namespace quorvel::gui;

namespace {

void writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// The names the dialog's list shows in its current folder.
QStringList listedNames(QFileDialog* dialog) {
    auto* view = dialog->findChild<QListView*>("listView");
    QStringList names;
    if (!view) return names;
    const QModelIndex root = view->rootIndex();
    for (int r = 0; r < view->model()->rowCount(root); ++r)
        names << view->model()->index(r, 0, root).data().toString();
    names.sort();
    return names;
}

} // namespace

class TestOpenDialog : public QObject {
    Q_OBJECT
  private slots:
    void theListingHidesTheDataFilesOfPairs();
    void choosingADataFileOpensItsProblem();
};

void TestOpenDialog::theListingHidesTheDataFilesOfPairs() {
    QTemporaryDir folder;
    // The pair run, a problem saved as old.dat with its data file, a text of the user's, and a
    // .dat file with no problem file beside it (which may be a problem file itself).
    for (const char* name : {"run", "run.dat", "old.dat", "old.dat.dat", "notes.txt", "lone.dat"})
        writeText(folder.filePath(name), "1\r\n");

    QStringList listed;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        poll.stop();
        dialog->setDirectory(folder.path());
        // The folder is read in the background: wait until its listing settles.
        if (!QTest::qWaitFor([&] { return listedNames(dialog).size() >= 4; }, 5000)) return dialog->reject();
        QTest::qWait(200);
        listed = listedNames(dialog);
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (!name) return dialog->reject();
        name->setText("run.dat");
        QTest::keyClick(name, Qt::Key_Return);
    });
    poll.start();
    QtDialogs dialogs;
    const QString chosen = dialogs.openPath();
    QCOMPARE(listed, QStringList({"lone.dat", "notes.txt", "old.dat", "run"}));
    // What is typed still counts: the main window turns the data file into its problem file.
    QCOMPARE(QFileInfo(chosen).fileName(), QString("run.dat"));
}

void TestOpenDialog::choosingADataFileOpensItsProblem() {
    QTemporaryDir folder;
    const QString path = folder.filePath("problem");
    {
        ShellFixture f;
        f.statePanel("1", "u");
        f.setField(f.w().txtPoints[0], "3");
        f.t.dialogs.answerSavePath(path);
        f.w().mnuSave->trigger();
        QVERIFY(QFile::exists(path + ".dat"));
    }
    ShellFixture g;
    g.t.dialogs.answerOpenPath(path + ".dat");
    g.w().mnuOpen->trigger();
    QVERIFY2(g.t.dialogs.messageTexts().isEmpty(), qPrintable(g.t.dialogs.messageTexts().join('|')));
    QCOMPARE(QString::fromStdString(g.session.FileName), path);
    QCOMPARE(g.w().txtVarNams->text(), QString("u"));
    QCOMPARE(g.w().txtPoints[0]->text(), QString("3"));
}

QTEST_MAIN(TestOpenDialog)
#include "tst_opendialog.moc"
