// Saving Pi-hole's Teleporter archive to a chosen file and importing one, on the fake container
// engine whose container is a stand-in Pi-hole: the import is really applied, and Pi-hole
// restarts after it. In a private network namespace of this test's own.

#include "EngineRig.h"
#include "LocalRig.h"
#include "RealPeers.h"
#include "TeleporterAnswers.h"
#include "TestMain.h"
#include "api/PiholeAPI.h"
#include "container/DockerCLI.h"
#include "model/Backups.h"
#include "model/Control.h"

#include <QFile>
#include <QRegularExpression>

using namespace std::chrono_literals;

namespace {

// Pi-hole's API as the test sees it, beside the model.
struct Pihole {
    PiholeAPI api;
    Pihole() { api.configure(EngineRig::webPort, EngineRig::password); }

    QByteArray download()
    {
        const PiholeResult<QByteArray> archive = waitTask(api.teleporterDownload());
        return archive ? archive.value() : QByteArray();
    }
    // Blocking on or off for good.
    bool setBlocking(bool on) { return waitTask(api.setBlocking(on, std::nullopt)).ok(); }
    std::optional<bool> blocking()
    {
        const PiholeResult<PiholeBlocking> state = waitTask(api.blocking());
        return state ? std::optional(state.value().enabled) : std::nullopt;
    }
};

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestBackups : public QObject {
    Q_OBJECT
public:
    explicit TestBackups(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    void initTestCase()
    {
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        if (const auto missing = missingDnsTools())
            QSKIP(qPrintable(*missing));
        QVERIFY(FakeEngine::adoptOrphans());
    }

    void names()
    {
        const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
        QCOMPARE(BackupRules::exportName(at), QStringLiteral("pihole-backup-20260304-050607.zip"));
        QCOMPARE(BackupRules::beforeUpdateName(at, QStringLiteral("2026.10.1")),
                 QStringLiteral("pihole-backup-20260304-050607-before-2026.10.1.zip"));
    }

    // The archive Pi-hole sends, byte for byte, under the name the user chose.
    void exportWritesTheArchive()
    {
        EngineRig rig;
        QVERIFY(rig.setUp());
        AppModel &model = rig.start();
        QTemporaryDir scratch;
        const QString chosen = scratch.filePath(QStringLiteral("chosen.zip"));
        rig.seams.alerts->panelAnswers << chosen;

        const QDateTime before = QDateTime::currentDateTime();
        waitTask(model.backups()->exportBackup());
        const QDateTime after = QDateTime::currentDateTime();
        QCOMPARE(model.notice(), QStringLiteral("Backup saved to chosen.zip."));
        const QByteArray saved = readAll(chosen);
        QVERIFY(saved.startsWith("PK\x03\x04"));
        QCOMPARE(saved, Pihole().download());

        QCOMPARE(rig.seams.alerts->broughtToFront, 1);
        QCOMPARE(rig.seams.alerts->panels.size(), 1);
        const FilePanelRequest panel = rig.seams.alerts->panels.first();
        QCOMPARE(panel.kind, FilePanelRequest::Kind::zipArchive);
        // Named for a second while it ran, however long that took.
        QStringList names;
        for (QDateTime t = before.addMSecs(-before.time().msec()); t <= after; t = t.addSecs(1))
            names << BackupRules::exportName(t);
        QVERIFY2(names.contains(panel.suggestedName), qPrintable(panel.suggestedName));
    }

    void exportFails_data()
    {
        QTest::addColumn<bool>("piholeStopped");
        QTest::addColumn<QString>("chosen"); // empty: the save panel is cancelled
        QTest::addColumn<int>("panels");
        QTest::addColumn<QString>("notice"); // its start; empty: no notice at all
        QTest::newRow("Pi-hole stopped")
            << true << "never.zip" << 0 << "Backup failed: Pi-hole did not answer on 127.0.0.1.";
        QTest::newRow("cancelled") << false << QString() << 1 << QString();
        QTest::newRow("no such folder") << false << "missing/x.zip" << 1 << "Backup failed: ";
    }

    // A Pi-hole that does not answer is reported without a dialog; a cancelled dialog says
    // nothing; no file is left behind by any of them.
    void exportFails()
    {
        QFETCH(bool, piholeStopped);
        QFETCH(QString, chosen);
        QFETCH(QString, notice);
        EngineRig rig;
        QVERIFY(rig.setUp());
        AppModel &model = rig.start();
        if (piholeStopped)
            QVERIFY(waitTask(DockerCLI::run(DockerCLI::Lines::stopContainer(), 30s)).succeeded());
        QTemporaryDir scratch;
        rig.seams.alerts->panelAnswers
            << (chosen.isEmpty() ? std::nullopt : std::optional(scratch.filePath(chosen)));

        waitTask(model.backups()->exportBackup());
        QTEST(int(rig.seams.alerts->panels.size()), "panels");
        QCOMPARE(model.notice().has_value(), !notice.isEmpty());
        QVERIFY2(model.notice().value_or(QString()).startsWith(notice),
                 qPrintable(model.notice().value_or(QString())));
        QVERIFY(QDir(scratch.path()).isEmpty());
    }

    void exportKeepsOnlyAnArchive_data() { TeleporterAnswers::addRows(); }

    // An answer of status 200 is saved only when it is a readable archive; anything else fails
    // with the reason before the save panel opens.
    void exportKeepsOnlyAnArchive()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        LocalRig rig;
        AppModel &model = rig.start();
        TeleporterAnswers::answerWith(rig.pihole, body);
        QTemporaryDir scratch;
        const QString chosen = scratch.filePath(QStringLiteral("chosen.zip"));
        rig.seams.alerts->panelAnswers << chosen;

        waitTask(model.backups()->exportBackup());
        QCOMPARE(model.notice(),
                 reason.isEmpty() ? QStringLiteral("Backup saved to chosen.zip.")
                                  : QStringLiteral("Backup failed: ") + reason);
        QCOMPARE(rig.seams.alerts->panels.size(), reason.isEmpty() ? 1 : 0);
        QCOMPARE(readAll(chosen), reason.isEmpty() ? body : QByteArray());
    }

    // After the warning Pi-hole takes the archive's settings and restarts; the status refresh
    // waits the restart out, so the statistics are read without a failure. The archive's name
    // ends in ".ZIP", which Pi-hole refuses unless it is sent in lower case.
    void importReplacesPiholesState()
    {
        EngineRig rig;
        QVERIFY(rig.setUp());
        Pihole pihole;
        QVERIFY(pihole.setBlocking(false));
        QTemporaryDir scratch;
        const QString archive = scratch.filePath(QStringLiteral("Blocking off.ZIP"));
        QVERIFY(writeAll(archive, pihole.download()));
        QVERIFY(pihole.setBlocking(true));
        AppModel &model = rig.start();
        QCOMPARE(model.control()->blocking().value_or(PiholeBlocking{}).enabled, true);

        rig.seams.alerts->panelAnswers << archive;
        rig.seams.alerts->answers << 0;
        waitTask(model.backups()->importBackup(), 40s);
        QCOMPARE(model.notice(), QStringLiteral("Backup restored."));
        QCOMPARE(rig.seams.alerts->panels.size(), 1);
        QCOMPARE(rig.seams.alerts->panels.first().kind, FilePanelRequest::Kind::zipArchive);
        QCOMPARE(rig.seams.alerts->asked.size(), 1);
        const AlertRequest warning = rig.seams.alerts->asked.first();
        QCOMPARE(warning.title, QStringLiteral("Restore this backup?"));
        QCOMPARE(warning.informativeText,
                 QStringLiteral("Pi-hole's settings, lists and local DNS entries will be replaced "
                                "by the contents of Blocking off.ZIP."));
        QCOMPARE(warning.style, AlertRequest::Style::warning);
        QCOMPARE(warning.buttons, (QStringList{"Restore backup", "Cancel"}));

        QCOMPARE(pihole.blocking(), std::optional(false));
        QCOMPARE(model.control()->apiMessage(), std::nullopt);
        QVERIFY(model.control()->blocking());
        QCOMPARE(model.control()->blocking()->enabled, false);
        QVERIFY(model.control()->summary());
    }

    void importStops_data()
    {
        QTest::addColumn<QString>(
            "file"); // what the panel gives: "archive", "none", "missing", "text", "huge"
        QTest::addColumn<int>("answer"); // of the warning
        QTest::addColumn<int>("asked");
        QTest::addColumn<QString>("notice");
        QTest::newRow("panel cancelled") << "none" << 0 << 0 << QString();
        QTest::newRow("warning cancelled") << "archive" << 1 << 1 << QString();
        QTest::newRow("warning dismissed") << "archive" << -1 << 1 << QString();
        QTest::newRow("unreadable file") << "missing" << 0 << 1 << "Restore failed: ";
        QTest::newRow("refused by Pi-hole")
            << "text" << 0 << 1 << "Restore failed: Pi-hole answered with HTTP 400.";
        // Refused before it is read, not after Pi-hole had it.
        QTest::newRow("just over 64 MiB")
            << "huge" << 0 << 1
            << "Restore failed: huge.zip is 65 MiB, too big for a Pi-hole backup (at most 64 MiB).";
    }

    // Nothing reaches Pi-hole unless the user confirmed and the file could be read; Pi-hole's
    // state stays as it was.
    void importStops()
    {
        QFETCH(QString, file);
        QFETCH(int, answer);
        QFETCH(QString, notice);
        EngineRig rig;
        QVERIFY(rig.setUp());
        Pihole pihole;
        QVERIFY(pihole.setBlocking(false));
        QTemporaryDir scratch;
        const QString archive = scratch.filePath(QStringLiteral("off.zip"));
        QVERIFY(writeAll(archive, pihole.download()));
        QVERIFY(writeAll(scratch.filePath(QStringLiteral("notes.zip")),
                         "not an archive at all, "
                         "only some words"));
        QFile huge(scratch.filePath(QStringLiteral("huge.zip")));
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(64 * 1024 * 1024 + 1));
        huge.close();
        QVERIFY(pihole.setBlocking(true));
        AppModel &model = rig.start();

        const QHash<QString, std::optional<QString>> chosen{
            {"archive", archive},
            {"none", std::nullopt},
            {"missing", scratch.filePath(QStringLiteral("gone.zip"))},
            {"text", scratch.filePath(QStringLiteral("notes.zip"))},
            {"huge", scratch.filePath(QStringLiteral("huge.zip"))}};
        rig.seams.alerts->panelAnswers << chosen.value(file);
        rig.seams.alerts->answers << answer;
        waitTask(model.backups()->importBackup());
        QTEST(int(rig.seams.alerts->asked.size()), "asked");
        QCOMPARE(model.notice().has_value(), !notice.isEmpty());
        QVERIFY2(model.notice().value_or(QString()).startsWith(notice),
                 qPrintable(model.notice().value_or(QString())));
        QCOMPARE(pihole.blocking(), std::optional(true));
    }

private:
    QString m_noNamespace;
};

HARBORLY_TEST_MAIN(QCoreApplication, TestBackups, enterPrivateNetwork)

#include "test_backups.moc"
