#include "api/PiholeAPI.h"
#include "TestMain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class TestPiholeReading : public QObject {
    Q_OBJECT

private slots:
    void sentences_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("sentence");
        using K = PiholeAPIError::Kind;
        QTest::newRow("http 500") << int(K::http) << 500 << "Pi-hole answered with HTTP 500.";
        QTest::newRow("http 429") << int(K::http) << 429 << "Pi-hole answered with HTTP 429.";
        QTest::newRow("unreachable")
            << int(K::unreachable) << 0 << "Pi-hole did not answer on 127.0.0.1.";
        QTest::newRow("unauthorized")
            << int(K::unauthorized) << 0 << "Pi-hole refused the admin password.";
        QTest::newRow("badResponse")
            << int(K::badResponse) << 0 << "Pi-hole sent an answer this app does not understand.";
    }
    void sentences()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, sentence);
        using K = PiholeAPIError::Kind;
        const PiholeAPIError error = K(kind) == K::http ? PiholeAPIError::http(status)
            : K(kind) == K::unreachable                 ? PiholeAPIError::unreachable()
            : K(kind) == K::unauthorized                ? PiholeAPIError::unauthorized()
                                                        : PiholeAPIError::badResponse();
        QCOMPARE(error.description(), sentence);
    }

    void summary_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("blocked");
        QTest::addColumn<double>("percent");
        QTest::newRow("zeros, no share")
            << QByteArray(R"({"queries":{"total":0,"blocked":0}})") << true << 0ll << 0ll << 0.0;
        QTest::newRow("share computed") << QByteArray(R"({"queries":{"total":200,"blocked":50}})")
                                        << true << 200ll << 50ll << 25.0;
        QTest::newRow("share as sent")
            << QByteArray(
                   R"({"queries":{"total":3,"blocked":1,"percent_blocked":33.333332061767578}})")
            << true << 3ll << 1ll << 33.333332061767578;
        QTest::newRow("integer share")
            << QByteArray(R"({"queries":{"total":200,"blocked":50,"percent_blocked":25}})") << true
            << 200ll << 50ll << 25.0;
        QTest::newRow("float total cut") << QByteArray(R"({"queries":{"total":12.9,"blocked":0}})")
                                         << true << 12ll << 0ll << 0.0;
        QTest::newRow("negative cut toward zero")
            << QByteArray(R"({"queries":{"total":-2.7,"blocked":0}})") << true << -2ll << 0ll
            << 0.0;
        QTest::newRow("booleans count")
            << QByteArray(R"({"queries":{"total":true,"blocked":false}})") << true << 1ll << 0ll
            << 0.0;
        QTest::newRow("strings are no number")
            << QByteArray(R"({"queries":{"total":"200","blocked":"50","percent_blocked":"25"}})")
            << true << 0ll << 0ll << 0.0;
        QTest::newRow("null share computed")
            << QByteArray(R"({"queries":{"total":4,"blocked":1,"percent_blocked":null}})") << true
            << 4ll << 1ll << 25.0;
        QTest::newRow("members missing")
            << QByteArray(R"({"queries":{}})") << true << 0ll << 0ll << 0.0;
        QTest::newRow("no queries")
            << QByteArray(R"({"clients":{}})") << false << 0ll << 0ll << 0.0;
        QTest::newRow("queries not an object")
            << QByteArray(R"({"queries":[1]})") << false << 0ll << 0ll << 0.0;
        QTest::newRow("array on top")
            << QByteArray(R"([{"queries":{}}])") << false << 0ll << 0ll << 0.0;
        QTest::newRow("malformed")
            << QByteArray(R"({"queries":{"total":)") << false << 0ll << 0ll << 0.0;
        QTest::newRow("empty") << QByteArray() << false << 0ll << 0ll << 0.0;
    }
    void summary()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        const PiholeResult<PiholeSummary> result = PiholeAPI::readSummary(body);
        QCOMPARE(result.ok(), ok);
        if (!ok) {
            QCOMPARE(result.error(), PiholeAPIError::badResponse());
            return;
        }
        QTEST(result.value().total, "total");
        QTEST(result.value().blocked, "blocked");
        QTEST(result.value().percentBlocked, "percent");
    }

    void blocking_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QVariant>("timer"); // invalid: no timer
        const QVariant none;
        QTest::newRow("paused") << QByteArray(R"({"blocking":"disabled","timer":299.5})") << true
                                << false << QVariant(299.5);
        QTest::newRow("enabled, timer null")
            << QByteArray(R"({"blocking":"enabled","timer":null})") << true << true << none;
        QTest::newRow("empty object") << QByteArray("{}") << true << true << none;
        QTest::newRow("failure word")
            << QByteArray(R"({"blocking":"failure","timer":null})") << true << false << none;
        QTest::newRow("failed word")
            << QByteArray(R"({"blocking":"failed"})") << true << false << none;
        QTest::newRow("boolean false")
            << QByteArray(R"({"blocking":false,"timer":300})") << true << false << QVariant(300.0);
        QTest::newRow("boolean true") << QByteArray(R"({"blocking":true})") << true << true << none;
        QTest::newRow("number is no state")
            << QByteArray(R"({"blocking":0})") << true << true << none;
        QTest::newRow("timer as text")
            << QByteArray(R"({"blocking":"disabled","timer":"300"})") << true << false << none;
        QTest::newRow("timer boolean") << QByteArray(R"({"blocking":"disabled","timer":true})")
                                       << true << false << QVariant(1.0);
        QTest::newRow("array") << QByteArray("[]") << false << false << none;
        QTest::newRow("malformed") << QByteArray("<html>") << false << false << none;
    }
    void blocking()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QVariant, timer);
        const PiholeResult<PiholeBlocking> result = PiholeAPI::readBlocking(body);
        QCOMPARE(result.ok(), ok);
        if (!ok) {
            QCOMPARE(result.error(), PiholeAPIError::badResponse());
            return;
        }
        QTEST(result.value().enabled, "enabled");
        QCOMPARE(result.value().timerSeconds.has_value(), timer.isValid());
        if (timer.isValid())
            QCOMPARE(*result.value().timerSeconds, timer.toDouble());
    }

    void queries_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("entries"); // "domain|status"
        QTest::newRow("empty list")
            << QByteArray(R"({"queries":[],"cursor":null})") << true << QStringList();
        QTest::newRow("in order")
            << QByteArray(
                   R"({"queries":[{"domain":"doubleclick.net","status":"GRAVITY"},{"domain":"example.com","status":"FORWARDED"}]})")
            << true << QStringList{"doubleclick.net|GRAVITY", "example.com|FORWARDED"};
        QTest::newRow("no status")
            << QByteArray(R"({"queries":[{"domain":"a.test"}]})") << true << QStringList{"a.test|"};
        QTest::newRow("non-string members")
            << QByteArray(R"({"queries":[{"domain":null,"status":3}]})") << true
            << QStringList{"|"};
        QTest::newRow("no queries") << QByteArray(R"({"cursor":1})") << false << QStringList();
        QTest::newRow("queries an object")
            << QByteArray(R"({"queries":{}})") << false << QStringList();
        QTest::newRow("element not an object")
            << QByteArray(R"({"queries":[{"domain":"a.test"},"b.test"]})") << false
            << QStringList();
        QTest::newRow("malformed") << QByteArray(R"({"queries":[)") << false << QStringList();
    }
    void queries()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QStringList, entries);
        const PiholeResult<QList<PiholeQuery>> result = PiholeAPI::readQueries(body);
        QCOMPARE(result.ok(), ok);
        if (!ok) {
            QCOMPARE(result.error(), PiholeAPIError::badResponse());
            return;
        }
        QStringList got;
        for (const PiholeQuery &q : result.value())
            got << q.domain + QLatin1Char('|') + q.status;
        QCOMPARE(got, entries);
    }

    void blockingBody()
    {
        QCOMPARE(PiholeAPI::blockingBody(false, 300),
                 QByteArray(R"({"blocking":false,"timer":300})"));
        QCOMPARE(PiholeAPI::blockingBody(true, std::nullopt), QByteArray(R"({"blocking":true})"));
    }

    void multipartFrame()
    {
        const QByteArray body = PiholeAPI::multipartBody(QByteArray(), QStringLiteral("backup.zip"),
                                                         QStringLiteral("Harborly-B"));
        QCOMPARE(
            body,
            QByteArray("--Harborly-B\r\n"
                       "Content-Disposition: form-data; name=\"file\"; filename=\"backup.zip\"\r\n"
                       "Content-Type: application/zip\r\n\r\n"
                       "\r\n--Harborly-B--\r\n"));
        const QByteArray archive("PK\x03\x04\r\n--Harborly-B\0tail", 24);
        const QByteArray withData = PiholeAPI::multipartBody(archive, QStringLiteral("b.zip"),
                                                             QStringLiteral("Harborly-B"));
        QVERIFY(withData.contains("\r\n\r\n" + archive + "\r\n--Harborly-B--\r\n"));
    }

    // Pi-hole takes an upload only under a name that ends in ".zip", in lower case.
    void uploadFilename_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("sent");
        QTest::newRow("already right") << "backup.zip"
                                       << "backup.zip";
        QTest::newRow("upper case") << "Backup.ZIP"
                                    << "Backup.zip";
        QTest::newRow("mixed case") << "b.Zip"
                                    << "b.zip";
        QTest::newRow("no extension") << "backup"
                                      << "backup.zip";
        QTest::newRow("another extension") << "backup.zip.bak"
                                           << "backup.zip.bak.zip";
        QTest::newRow("only the extension") << ".ZIP"
                                            << ".zip";
    }
    void uploadFilename()
    {
        QFETCH(QString, chosen);
        QTEST(PiholeAPI::uploadFilename(chosen), "sent");
    }

    // A name from the user's file choice must stay inside its quotes and its header line.
    void filenameCannotBreakOut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("quoted");
        QTest::newRow("plain") << "pi-hole backup.zip" << QByteArray("pi-hole backup.zip");
        QTest::newRow("quote") << "a\"; name=\"import.zip"
                               << QByteArray("a%22; name=%22import.zip");
        QTest::newRow("CR LF") << "a.zip\"\r\nContent-Type: text/plain\r\n\r\nx"
                               << QByteArray("a.zip%22%0D%0AContent-Type: text/plain%0D%0A%0D%0Ax");
        QTest::newRow("lone LF") << "a\nb.zip" << QByteArray("a%0Ab.zip");
        QTest::newRow("backslash kept") << "a\\b.zip" << QByteArray("a\\b.zip");
        QTest::newRow("UTF-8") << QString::fromUtf8("Sicherung-\u00e4.zip")
                               << QByteArray("Sicherung-\xc3\xa4.zip");
    }
    void filenameCannotBreakOut()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, quoted);
        QCOMPARE(PiholeAPI::quotedFilename(name), quoted);
        const QByteArray body = PiholeAPI::multipartBody("PK", name, QStringLiteral("Harborly-B"));
        // Exactly the three lines of the part's head, then the data.
        const QList<QByteArray> lines = body.split('\n');
        QCOMPARE(lines.size(), 7); // the last one empty
        QCOMPARE(lines.at(1),
                 "Content-Disposition: form-data; name=\"file\"; filename=\"" + quoted + "\"\r");
        QCOMPARE(lines.at(1).count('"'), 4);
    }
};

HARBORLY_TEST_MAIN(QCoreApplication, TestPiholeReading)
#include "test_piholereading.moc"
