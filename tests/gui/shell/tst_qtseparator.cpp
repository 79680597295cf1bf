// The decimal separator layer over the process's locale, run as a user with a German locale.

#include <QApplication>
#include <QTest>
#include <clocale>
#include <optional>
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
    void groupsWithTheLocalesOwnSeparator_data();
    void groupsWithTheLocalesOwnSeparator();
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

void TestQtSeparator::groupsWithTheLocalesOwnSeparator_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("grouped"); // one thousand and a half, grouped as the locale groups
    QTest::addColumn<QString>("foreign"); // grouped with a separator that is not the locale's
    const auto row = [](const char* name, const char* locale, const char* grouped, const char* foreign) {
        QTest::newRow(name) << QString(locale) << QString::fromUtf8(grouped) << QString(foreign);
    };
    row("Swiss apostrophe", "de_CH", "1\u2019000.5", "1,000.5");
    row("French narrow no-break space", "fr_FR", "1\u202F000.5", "1,000.5");
    row("Swedish no-break space", "sv_SE", "1\u00A0000.5", "1,000.5");
    row("American comma", "en_US", "1,000.5", "1.000.5");
    // The German group is the point now in force, so the comma groups.
    row("German point taken for the run", "de_DE", "1,000.5", "1.000.5");
}

void TestQtSeparator::groupsWithTheLocalesOwnSeparator() {
    QFETCH(QString, locale);
    QFETCH(QString, grouped);
    QFETCH(QString, foreign);
    QtDecimalSeparator separator{QLocale(locale)};
    separator.set(".");
    const NumberFormat format = separator.numberFormat();
    QCOMPARE(format.decimal, '.');
    QVERIFY(isNumeric(grouped.toStdString(), format));
    QCOMPARE(convertNumber(grouped.toStdString(), format), std::optional<double>(1000.5));
    QVERIFY(!isNumeric(foreign.toStdString(), format));
}

int main(int argc, char** argv) {
    // The user's locale as the environment gives it; Qt reads it when the application starts.
    qputenv("LC_ALL", "de_DE.UTF-8");
    QApplication app(argc, argv);
    TestQtSeparator test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qtseparator.moc"
