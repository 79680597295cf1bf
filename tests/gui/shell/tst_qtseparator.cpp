// The decimal separator layer over the process's locale, run as a user with a German locale.

#include <QApplication>
#include <QTest>
#include <clocale>
#include <string>

#include "convert/Convert.h"
#include "gui/platform/QtDecimalSeparator.h"

using namespace quorvel;
using namespace quorvel::gui;

class TestQtSeparator : public QObject {
    Q_OBJECT
  private slots:
    void readsTheUsersSeparator();
    void pointForTheRunThenTheUsersAgain();
};

void TestQtSeparator::readsTheUsersSeparator() {
    QtDecimalSeparator separator;
    QCOMPARE(separator.read(), QString(","));
    const NumberFormat format = separator.numberFormat();
    QCOMPARE(format.decimal, ',');
    QCOMPARE(format.thousands, '.');
    QVERIFY(isNumeric("1.000,5", format));
}

void TestQtSeparator::pointForTheRunThenTheUsersAgain() {
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    QtDecimalSeparator separator;
    separator.set(".");
    QCOMPARE(separator.read(), QString("."));
    QCOMPARE(std::string(std::setlocale(LC_NUMERIC, nullptr)), std::string("C"));
    QCOMPARE(std::string(std::localeconv()->decimal_point), std::string("."));
    QVERIFY(isNumeric("1,000.5", separator.numberFormat()));

    separator.set(",");
    QCOMPARE(separator.read(), QString(","));
    QCOMPARE(separator.numberFormat().decimal, ',');
    QCOMPARE(std::string(std::setlocale(LC_NUMERIC, nullptr)), before);
}

int main(int argc, char** argv) {
    // The user's locale as the environment gives it; Qt reads it when the application starts.
    qputenv("LC_ALL", "de_DE.UTF-8");
    QApplication app(argc, argv);
    TestQtSeparator test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qtseparator.moc"
