#include "FakeMac.h"
#include "FakeRoot.h"
#include "TestMain.h"

#include <QProcess>
#include <QtTest>

#include <memory>

// The fake Mac's tools as the application runs them: several at once.
class TestFakeMacTools : public QObject {
    Q_OBJECT

private slots:
    // Two changes of different services at the same moment both stay: each networksetup reads,
    // changes and writes the whole state.
    void concurrentChangesAreAllKept()
    {
        FakeRoot fake;
        FakeMac mac(fake);
        const QString tool = fake.path(FakeMac::networksetup);
        for (int round = 0; round < 25; ++round) {
            const QString a = QStringLiteral("10.0.0.%1").arg(round + 1);
            const QString b = QStringLiteral("10.0.1.%1").arg(round + 1);
            std::vector<std::unique_ptr<QProcess>> runs;
            for (const auto &[service, server] :
                 {std::pair{QStringLiteral("Wi-Fi"), a},
                  std::pair{QStringLiteral("Thunderbolt Bridge"), b}}) {
                auto run = std::make_unique<QProcess>();
                run->start(tool, {QStringLiteral("-setdnsservers"), service, server});
                runs.push_back(std::move(run));
            }
            for (auto &run : runs) {
                QVERIFY(run->waitForFinished(10000));
                QCOMPARE(run->exitCode(), 0);
            }
            const FakeMacState state = mac.state();
            QCOMPARE(state.find(QStringLiteral("Wi-Fi"))->servers, QStringList{a});
            QCOMPARE(state.find(QStringLiteral("Thunderbolt Bridge"))->servers, QStringList{b});
        }
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestFakeMacTools)
#include "test_fakemactools.moc"
