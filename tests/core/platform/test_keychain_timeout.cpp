#include "TaskWait.h"
#include "platform/RealSeams.h"
#include "TestMain.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

// A Secret Service that takes every call and never answers, as a locked keyring does while
// it waits for an unlock prompt that nobody sees.
class SilentSecretService : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override { return true; }
};

class TestKeychainTimeout : public QObject {
    Q_OBJECT
    QProcess m_bus;
    SilentSecretService m_service;

private slots:
    void initTestCase()
    {
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted(5000))
            QSKIP("dbus-daemon is not installed (package dbus).");
        QVERIFY(m_bus.waitForReadyRead(5000));
        const QString address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY(!address.isEmpty());
        // Before anything in this process opens the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        QDBusConnection connection =
            QDBusConnection::connectToBus(address, QStringLiteral("silent-secrets"));
        QVERIFY(connection.isConnected());
        QVERIFY(connection.registerService(QStringLiteral("org.freedesktop.secrets")));
        QVERIFY(connection.registerVirtualObject(QStringLiteral("/"), &m_service,
                                                 QDBusConnection::SubPath));
    }

    void cleanupTestCase()
    {
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }

    void everyJobGivesUpAfterItsTimeout()
    {
        KeychainSecretStore store(std::chrono::milliseconds(500));
        QElapsedTimer clock;
        clock.start();
        const auto read = waitTask(
            store.read(QStringLiteral("Harborly"), QStringLiteral("pihole-admin-password")));
        // Not "failed": the item may well be there, behind a prompt.
        QCOMPARE(read.status, SecretStore::Status::unanswered);
        QVERIFY(!waitTask(store.write(QStringLiteral("Harborly"),
                                      QStringLiteral("pihole-admin-password"), "pw")));
        QVERIFY(!waitTask(
            store.remove(QStringLiteral("Harborly"), QStringLiteral("pihole-admin-password"))));
        // Three jobs of half a second each; far below D-Bus's own 25-second call time-out.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestKeychainTimeout)
#include "test_keychain_timeout.moc"
