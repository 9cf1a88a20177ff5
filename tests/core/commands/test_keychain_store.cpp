#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "commands/Keychain.h"

#include <QtTest>

using namespace std::chrono_literals;

// Keychain over a slow in-memory store that the seams let go of while an operation waits on it.
class TestKeychainStore : public QObject {
    Q_OBJECT

private slots:
    void storeOutlivesTheWait_data()
    {
        QTest::addColumn<int>("operation"); // 0 load, 1 save, 2 remove
        QTest::newRow("load") << 0;
        QTest::newRow("save") << 1;
        QTest::newRow("remove") << 2;
    }
    void storeOutlivesTheWait()
    {
        QFETCH(int, operation);
        TestSeams seams;
        auto slow = std::make_shared<InMemorySecretStore>();
        slow->items.insert(QStringLiteral("Harborly/pihole-admin-password"), "stored");
        slow->delay = 100ms;
        Seams s = Seams::current();
        s.secrets = slow;
        Seams::install(s);
        const std::weak_ptr<InMemorySecretStore> watched = slow;
        slow.reset();

        QCoro::Task<std::optional<QString>> load;
        QCoro::Task<bool> change;
        if (operation == 0)
            load = Keychain::load();
        else
            change = operation == 1 ? Keychain::save(QStringLiteral("new")) : Keychain::remove();
        s.secrets = seams.secrets; // the seams no longer hold the slow store
        Seams::install(s);
        QVERIFY(!watched.expired());

        if (operation == 0)
            QCOMPARE(waitTask(load), std::optional<QString>(QStringLiteral("stored")));
        else
            QVERIFY(waitTask(change));
        QVERIFY(watched.expired());
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestKeychainStore)
#include "test_keychain_store.moc"
