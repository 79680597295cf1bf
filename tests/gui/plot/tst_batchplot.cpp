// quorvel-batch --plot: the slice plot written to a file, with no display to draw on.

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>

#include "PlotFixture.h"
#include "results/ProblemFile.h"

using namespace quorvel;
using namespace quorvel::gui;

// Each test saves the fixture's problem, runs the batch command on it as a separate process, and
// judges it by exit code, output streams and the file left behind.
class TestBatchPlot : public QObject {
    Q_OBJECT
  private slots:
    void writesEachKind_data();
    void writesEachKind();
    void refusals_data();
    void refusals();
};

namespace {

// The code stays -1 when the command did not start or finish in time, which matches neither the 0
// nor the 1 that the tests expect.
struct Run {
    int code = -1;
    QString out, err;
};

// The batch command with no display in its environment.
Run batch(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child would otherwise inherit the display and platform plugin this test runs under, and
    // would not show that it can draw without them. The environment has to be set before start.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("QUORVEL_BATCH"), args);
    Run r;
    // False after 60 seconds or when the program could not be started; the caller then sees code
    // -1 and empty texts.
    if (!p.waitForFinished(60000)) return r;
    r.code = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// The fixture's three-variable problem saved as a file pair.
QString savedProblem(PlotFixture& f) {
    const QString path = f.t.path("ripple.qvp");
    const Status st = WriteProblemFiles(f.session, path.toStdString());
    // A failed write only warns here; the test then fails on its checks of the run.
    if (!st) qWarning("%s", st.message().c_str());
    return path;
}

} // namespace

// The column start holds the bytes the written file must begin with, so the format is checked by
// content and not by suffix.
void TestBatchPlot::writesEachKind_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("png, defaults") << "slice.png" << QStringList{} << QByteArray("\x89PNG");
    // z runs over -1, -0.5, 0, 0.5, 1, so 0.4 lies between two given values and must still be
    // accepted.
    QTest::newRow("pdf along y") << "slice.pdf" << QStringList{"--along", "y", "--at", "z=0.4"}
                                 << QByteArray("%PDF");
    // --at x=2 comes before --along z. As x is the axis unless --along says otherwise, the command
    // may only judge --at once it has read all its options.
    QTest::newRow("svg, upper case suffix")
        << "slice.SVG" << QStringList{"--at", "x=2", "--along", "z"} << QByteArray("<?xml");
}

void TestBatchPlot::writesEachKind() {
    QFETCH(QString, name);
    QFETCH(QStringList, extra);
    QFETCH(QByteArray, start);
    PlotFixture f;
    const QString problem = savedProblem(f);
    const QString out = f.t.path(name);
    const Run r = batch(QStringList{problem, "--plot", out} + extra);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY(r.out.isEmpty()); // the plot replaces the report
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Rules out a file that has the right first bytes but hardly any content.
    QVERIFY(bytes.size() > 1000);
    QVERIFY(bytes.startsWith(start));
    if (start.startsWith("\x89PNG")) {
        const QImage image(out);
        // The picture's size when the command line gives none.
        QCOMPARE(image.size(), QSize(1000, 640));
        const QString keep = qEnvironmentVariable("QUORVEL_BATCH_PLOT_COPY");
        // QFile::copy does not overwrite, so a file already at that path stays as it is.
        if (!keep.isEmpty()) QFile::copy(out, keep);
    }
}

// File names are given bare here; refusals() moves them into the fixture's folder before the run.
void TestBatchPlot::refusals_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("no suffix") << QStringList{"--plot", "out"} << "must end in .png, .pdf or .svg";
    QTest::newRow("jpg") << QStringList{"--plot", "out.jpg"} << "must end in .png, .pdf or .svg";
    // --plot is the last argument, so nothing follows that could be its value.
    QTest::newRow("no file name") << QStringList{"--plot"} << "--plot needs a value";
    QTest::newRow("along without plot") << QStringList{"--along", "x"} << "--along and --at need --plot";
    QTest::newRow("with eval") << QStringList{"--plot", "o.png", "--eval", "1", "2", "3"}
                               << "cannot be given together";
    QTest::newRow("unknown variable")
        << QStringList{"--plot", "o.png", "--along", "q"} << "no variable named q";
    QTest::newRow("at without value")
        << QStringList{"--plot", "o.png", "--at", "y"} << "--at needs NAME=VALUE";
    QTest::newRow("at not a number") << QStringList{"--plot", "o.png", "--at", "y=half"} << "is not a number";
    // A decimal comma would otherwise read as a thousands separator: 0,5 as 5.
    QTest::newRow("at with a decimal comma")
        << QStringList{"--plot", "o.png", "--at", "y=0,5"} << "write decimals with a point";
    QTest::newRow("along twice") << QStringList{"--plot", "o.png", "--along", "y", "--along", "z"}
                                 << "--along is given twice";
    QTest::newRow("at on the axis variable") << QStringList{"--plot", "o.png", "--along", "y", "--at", "y=0"}
                                             << "fixes the variable along the axis";
    // Without --along the first variable, x, is the axis, so fixing x is refused just as in the
    // row above.
    QTest::newRow("at on the first variable by default")
        << QStringList{"--plot", "o.png", "--at", "x=1"} << "fixes the variable along the axis";
    QTest::newRow("at twice") << QStringList{"--plot", "o.png", "--at", "y=0", "--at", "y=1"}
                              << "--at fixes y twice";
    // The suffix is valid, so this row gets past the suffix check and fails on the folder.
    QTest::newRow("folder missing") << QStringList{"--plot", "no/such/folder/o.png"}
                                    << "could not be written";
}

void TestBatchPlot::refusals() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    PlotFixture f;
    const QString problem = savedProblem(f);
    // Turns o.png, out and out.jpg into paths in the fixture's folder and leaves options and
    // values such as y=0 alone. Otherwise a file written by mistake would land in the working
    // directory, where the last check does not look.
    for (QString& a : args)
        if (a.endsWith(".png") || a == "out" || a == "out.jpg") a = f.t.path(a);
    const Run r = batch(QStringList{problem} + args);
    // Exactly 1, so that a run that timed out, with its -1, does not pass for a refusal.
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY(!QFile::exists(f.t.path("o.png")));
}

QTEST_MAIN(TestBatchPlot)
#include "tst_batchplot.moc"
