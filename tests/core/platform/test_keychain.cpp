#include "TaskWait.h"
#include "commands/Keychain.h"
#include "platform/RealSeams.h"
#include "TestMain.h"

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

    // A write given up at its time-out that the keychain still carries out: it reported failure,
    // so its password must not stay, unless a newer write has replaced it meanwhile.
    void lateWriteDoesNotStay_data()
    {
        QTest::addColumn<bool>("newerWrite");
        QTest::newRow("alone") << false;
        QTest::newRow("newer write started meanwhile") << true;
    }
    void lateWriteDoesNotStay()
    {
        QFETCH(bool, newerWrite);
        const QString service = QString::fromLatin1(Keychain::service);
        const QString account = QString::fromLatin1(Keychain::account);
        QVERIFY(waitTask(Keychain::save(QStringLiteral("before"))));
        // Shorter than any round trip to the Secret Service.
        KeychainSecretStore hasty(std::chrono::milliseconds(1));
        QVERIFY(!waitTask(hasty.write(service, account, "late")));
        if (newerWrite) {
            // Queued behind the late one.
            KeychainSecretStore patient;
            QVERIFY(waitTask(patient.write(service, account, "newer")));
        }
        // QtKeychain runs one job at a time: the first read comes after the late write, the second
        // after whatever that write's end set off.
        waitTask(Keychain::load());
        const auto expected =
            newerWrite ? std::optional<QString>(QStringLiteral("newer")) : std::nullopt;
        QCOMPARE(waitTask(Keychain::load()), expected);
        QCOMPARE(storedSecrets(),
                 newerWrite ? QStringList{QStringLiteral("newer")} : QStringList{});
    }

    void removeDeletesTheItem()
    {
        QVERIFY(waitTask(Keychain::save(QStringLiteral("to-be-removed"))));
        QVERIFY(waitTask(Keychain::remove()));
        QCOMPARE(waitTask(Keychain::load()), std::nullopt);
        QVERIFY(storedSecrets().isEmpty());
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestKeychain)
#include "test_keychain.moc"
