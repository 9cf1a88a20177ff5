#include "TaskWait.h"
#include "commands/Keychain.h"
#include "platform/RealSeams.h"

#include <QProcess>
#include <QtTest>

// Keychain round trips through QtKeychain and the session's Secret Service.
class TestKeychain : public QObject {
    Q_OBJECT

    // What the Secret Service itself holds for our item, read with its own client.
    static QStringList storedSecrets()
    {
        QProcess tool;
        tool.start(QStringLiteral("secret-tool"),
                   {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--unlock"),
                    QStringLiteral("server"), QStringLiteral("Harborly"), QStringLiteral("user"),
                    QStringLiteral("pihole-admin-password")});
        tool.waitForFinished(10000);
        QStringList secrets;
        const auto lines = QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            if (line.startsWith(QLatin1String("secret = ")))
                secrets << line.mid(9);
        }
        return secrets;
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("No D-Bus session: run through ./scripts/test, which starts one with an unlocked "
                  "Secret Service.");
        Seams s = Seams::real();
        s.secrets = std::make_shared<KeychainSecretStore>();
        Seams::install(s);
        QVERIFY(waitTask(Keychain::remove()));
    }

    void cleanup() { waitTask(Keychain::remove()); }

    void missingItemIsAbsent()
    {
        QCOMPARE(waitTask(Keychain::load()), std::nullopt);
        QVERIFY2(waitTask(Keychain::remove()), "removing a missing item succeeds");
    }

    void saveReplacesAndRoundTrips_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("plain") << "first-Pw2"
                               << "second-Pw3";
        QTest::newRow("non-ASCII") << "Grüße-✔"
                                   << "пароль 密码";
        QTest::newRow("empty after non-empty") << "something"
                                               << "";
    }
    void saveReplacesAndRoundTrips()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QVERIFY(waitTask(Keychain::save(first)));
        QCOMPARE(waitTask(Keychain::load()), std::optional<QString>(first));
        QVERIFY(waitTask(Keychain::save(second)));
        // An empty stored password is a password, not "no item".
        QCOMPARE(waitTask(Keychain::load()), std::optional<QString>(second));
        const QStringList stored = storedSecrets();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first(), second);
    }

    void removeDeletesTheItem()
    {
        QVERIFY(waitTask(Keychain::save(QStringLiteral("to-be-removed"))));
        QVERIFY(waitTask(Keychain::remove()));
        QCOMPARE(waitTask(Keychain::load()), std::nullopt);
        QVERIFY(storedSecrets().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestKeychain)
#include "test_keychain.moc"
