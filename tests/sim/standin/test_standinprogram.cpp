#include "RealPeers.h"
#include "TestMain.h"
#include "ProcessOutput.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QtTest>

#ifndef HARBORLY_STANDIN
#error "HARBORLY_STANDIN (the program's path) comes from tests/sim/standin/CMakeLists.txt"
#endif

// The stand-in as the fake container engine starts it: its own program, with options.
// Its own private network, where the port it takes is nobody else's.
class TestStandInProgram : public QObject {
    Q_OBJECT
    QString m_noNamespace;

    QByteArray send(QNetworkAccessManager &net, int port, const QByteArray &body = {})
    {
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1/api/dns/blocking").arg(port)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply = body.isEmpty() ? net.get(request) : net.post(request, body);
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray answer = reply->readAll();
        reply->deleteLater();
        return answer;
    }

public:
    explicit TestStandInProgram(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    // Without its own network the stand-in's port could be anybody's.
    void initTestCase()
    {
        if (!m_noNamespace.isEmpty())
            QFAIL(qPrintable(m_noNamespace));
    }

    // A pause ends on the stand-in's clock, which runs as many times faster as it is told.
    void pauseEndsOnTheScaledClock()
    {
        QProcess standin;
        standin.start(QStringLiteral(HARBORLY_STANDIN),
                      {QStringLiteral("--port"), QStringLiteral("0"),
                       QStringLiteral("--time-scale"), QStringLiteral("40")});
        QByteArray said;
        const QString listening = waitForOutput(standin, said, "listening", 20000);
        QVERIFY2(listening.isEmpty(), qPrintable(listening));
        const int port = said.mid(said.indexOf("127.0.0.1:") + 10).split(' ').first().toInt();
        QVERIFY(port > 0);

        QNetworkAccessManager net;
        auto blocking = [&] {
            return QJsonDocument::fromJson(send(net, port)).object().value("blocking").toString();
        };
        QElapsedTimer clock;
        clock.start();
        const QByteArray paused = send(net, port, R"({"blocking": false, "timer": 40})");
        QCOMPARE(QJsonDocument::fromJson(paused).object().value("blocking").toString(),
                 QStringLiteral("disabled"));
        // 40 seconds of its time take one of ours.
        QTRY_COMPARE_WITH_TIMEOUT(blocking(), QStringLiteral("enabled"), 20000);
        QVERIFY2(clock.elapsed() > 500, qPrintable(QString::number(clock.elapsed())));
        standin.terminate();
        QVERIFY(standin.waitForFinished(5000));
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestStandInProgram, enterPrivateNetwork)
#include "test_standinprogram.moc"
