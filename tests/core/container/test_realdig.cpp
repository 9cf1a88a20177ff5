// The real dig against a real dnsmasq on 127.0.0.1:53, in a private network namespace of
// this test's own, so that neither the host's resolver nor a parallel test is touched.

#include "RealPeers.h"
#include "TaskWait.h"
#include "TestMain.h"
#include "TestSeams.h"
#include "container/PiholeProbes.h"

#include <QCoro/QCoroTask>
#include <QtTest>

#include <memory>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString silentServer = "127.0.0.3"; // takes the question and never answers
const QString nobody = "127.0.0.2"; // nothing bound there: the question is refused at once

} // namespace

class TestRealDig : public QObject {
    Q_OBJECT
public:
    explicit TestRealDig(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    void initTestCase()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        if (const auto missing = missingDnsTools())
            QSKIP(qPrintable(*missing));
        const QString failure = m_dns.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        m_silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        ::inet_pton(AF_INET, qPrintable(silentServer), &address.sin_addr);
        QVERIFY(::bind(m_silent, reinterpret_cast<const sockaddr *>(&address), sizeof address) ==
                0);

        m_seams.emplace();
        linkRealTool(m_seams->fake, "/usr/bin/dig", "/usr/bin/dig");
    }

    void cleanupTestCase()
    {
        m_seams.reset();
        if (m_silent >= 0)
            ::close(m_silent);
        m_dns.stop();
    }

    void dig_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("tcp");
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("replied");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("answers");

        const QString local = "127.0.0.1";
        const QString address = LocalDnsServer::address;
        QTest::newRow("NOERROR with an address")
            << "example.com" << false << local << true << "NOERROR" << QStringList{address};
        QTest::newRow("NXDOMAIN") << "blocked-nx.test" << false << local << true << "NXDOMAIN"
                                  << QStringList{};
        QTest::newRow("blocked as 0.0.0.0")
            << "doubleclick.net" << false << local << true << "NOERROR" << QStringList{"0.0.0.0"};
        QTest::newRow("blocked below the listed name")
            << "ads.doubleclick.net" << false << local << true << "NOERROR"
            << QStringList{"0.0.0.0"};
        QTest::newRow("CNAME, then A") << "alias.example.com" << false << local << true << "NOERROR"
                                       << QStringList{"www.example.com.", address};
        QTest::newRow("over TCP") << "alias.example.com" << true << local << true << "NOERROR"
                                  << QStringList{"www.example.com.", address};
        QTest::newRow("REFUSED: no upstream")
            << "example.org" << false << local << true << "REFUSED" << QStringList{};
        QTest::newRow("nothing listening, UDP")
            << "example.com" << false << nobody << false << "" << QStringList{};
        QTest::newRow("nothing listening, TCP")
            << "example.com" << true << nobody << false << "" << QStringList{};
        QTest::newRow("no answer: dig's own time-out")
            << "example.com" << false << silentServer << false << "" << QStringList{};
    }

    void dig()
    {
        QFETCH(QString, name);
        QFETCH(bool, tcp);
        QFETCH(QString, server);
        const DigResult result = waitTask(PiholeController::dig(name, "A", tcp, server));
        QTEST(result.replied, "replied");
        QTEST(result.status, "status");
        QTEST(result.answers, "answers");
        QFETCH(bool, replied);
        if (!replied)
            QVERIFY2(result.output.contains("no servers could be reached"),
                     qPrintable(result.output));
    }

private:
    QString m_noNamespace;
    LocalDnsServer m_dns;
    int m_silent = -1;
    std::optional<TestSeams> m_seams;
};

HARBORLY_TEST_MAIN(QCoreApplication, TestRealDig, enterPrivateNetwork)

#include "test_realdig.moc"
