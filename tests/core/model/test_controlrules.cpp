// What the dashboard and the menu make of the statistics and the blocking state.

#include "model/Control.h"
#include "TestMain.h"

#include <QLocale>
#include <QtTest>

using OptionalCount = std::optional<qint64>;
using OptionalPercent = std::optional<double>;
using OptionalBlocking = std::optional<PiholeBlocking>;
Q_DECLARE_METATYPE(OptionalCount)
Q_DECLARE_METATYPE(OptionalPercent)
Q_DECLARE_METATYPE(OptionalBlocking)

class TestControlRules : public QObject {
    Q_OBJECT

private slots:
    // A locale with a decimal comma and a thousands separator must change nothing.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void cleanupTestCase() { QLocale::setDefault(QLocale::c()); }

    void figures_data()
    {
        QTest::addColumn<OptionalCount>("count");
        QTest::addColumn<QString>("countText");
        QTest::addColumn<OptionalPercent>("percent");
        QTest::addColumn<QString>("percentText");
        QTest::newRow("not known") << OptionalCount() << "-" << OptionalPercent() << "-";
        QTest::newRow("zero") << OptionalCount(0) << "0" << OptionalPercent(0.0) << "0.0%";
        QTest::newRow("rounded down") << OptionalCount(1234567) << "1234567"
                                      << OptionalPercent(12.345) << "12.3%";
        QTest::newRow("rounded up") << OptionalCount(42) << "42" << OptionalPercent(99.96)
                                    << "100.0%";
        QTest::newRow("small") << OptionalCount(7) << "7" << OptionalPercent(0.04) << "0.0%";
    }
    void figures()
    {
        QFETCH(OptionalCount, count);
        QFETCH(QString, countText);
        QFETCH(OptionalPercent, percent);
        QFETCH(QString, percentText);
        QCOMPARE(ControlRules::count(count), countText);
        QCOMPARE(ControlRules::percent(percent), percentText);
    }

    void blocking_data()
    {
        QTest::addColumn<OptionalBlocking>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toggle");
        const QString pause = QStringLiteral("Pause blocking 5 minutes");
        const QString resume = QStringLiteral("Resume blocking");
        const auto paused = [](std::optional<double> seconds) {
            return OptionalBlocking(PiholeBlocking{false, seconds});
        };
        QTest::newRow("not known") << OptionalBlocking() << "-" << pause;
        QTest::newRow("on") << OptionalBlocking(PiholeBlocking{true, std::nullopt}) << "On"
                            << pause;
        // Pi-hole may report a timer left over with blocking on: it is on.
        QTest::newRow("on with a timer") << OptionalBlocking(PiholeBlocking{true, 120.0}) << "On"
                                         << pause;
        QTest::newRow("off") << paused(std::nullopt) << "Off" << resume;
        QTest::newRow("299 s") << paused(299.0) << "Paused (5 min left)" << resume;
        QTest::newRow("300 s") << paused(300.0) << "Paused (6 min left)" << resume;
        QTest::newRow("30 s") << paused(30.0) << "Paused (1 min left)" << resume;
        QTest::newRow("59.9 s") << paused(59.9) << "Paused (1 min left)" << resume;
        QTest::newRow("60 s") << paused(60.0) << "Paused (2 min left)" << resume;
        QTest::newRow("0 s") << paused(0.0) << "Paused (1 min left)" << resume;
    }
    void blocking()
    {
        QFETCH(OptionalBlocking, state);
        QFETCH(QString, text);
        QFETCH(QString, toggle);
        QCOMPARE(ControlRules::blocking(state), text);
        QCOMPARE(ControlRules::pauseTitle(state), toggle);
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestControlRules)
#include "test_controlrules.moc"
