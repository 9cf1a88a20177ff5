// The version update: the check against a stand-in of the release service, and the update
// itself with its backup, its pin and its rollback, on the fake container engine (whose container
// is a stand-in Pi-hole) or against a stand-in Pi-hole in this process where the test has to see
// every request. In a private network namespace of this test's own.

#include "EngineRig.h"
#include "LocalRig.h"
#include "RealPeers.h"
#include "StandInPihole.h"
#include "TeleporterAnswers.h"
#include "TestMain.h"
#include "api/PiholeAPI.h"
#include "api/ReleaseService.h"
#include "commands/CommandRunner.h"
#include "commands/Tools.h"
#include "container/ColimaManager.h"
#include "container/DockerCLI.h"
#include "container/PiholeController.h"
#include "container/PiholeProbes.h"
#include "model/Backups.h"
#include "model/Maintenance.h"
#include "model/Settings.h"
#include "model/Status.h"
#include "model/WizardRules.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <csignal>
#include <sys/resource.h>

using namespace std::chrono_literals;
using ReleaseService::LatestRelease;
using Outcome = LatestRelease::Outcome;

namespace {

// The version the update tests go to, from the default pin 2026.09.0. Many expected texts below
// spell out both numbers, so they have to change together with this one.
const QString newTag = QStringLiteral("2026.10.0");

// The release service, answering from a stand-in in this process.
struct Releases {
    // Must be made after the seams are in place, since it changes a copy of them, and before the
    // model that is to ask it. The port is known only after listen(), so the address is built
    // second.
    StandInPihole service;
    Releases()
    {
        QVERIFY(service.listen());
        Seams seams = Seams::current();
        seams.releaseBase = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(service.port()));
        Seams::install(seams);
    }
};

// Hidden files are listed too, so a half-written file left behind under a dotted name would count
// as well.
QStringList backups() { return QDir(AppPaths::backupsDir()).entryList(QDir::Files | QDir::Hidden); }

// A file that cannot be opened reads as an empty text, which fails the tests that look for an
// image line.
QString composeText()
{
    QFile file(PiholeController::composeFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Reads the settings store and not the model, so a test sees what the next start would find. A tag
// that was never stored reads as an empty string.
QString storedTag()
{
    return Seams::current().settings->value(QStringLiteral("pinnedTag")).toString();
}

// A command that runs until it is cancelled, to keep the maintenance runner busy.
CommandStep waiting()
{
    return CommandStep{QStringLiteral("sleep"), QStringLiteral("/bin/sleep"), {"60"}, {}, false};
}

// Puts a script in front of the fake `docker`: `body` runs first, with $engine the real fake.
void wrapDocker(EngineRig &rig, const QString &body)
{
    // The path on the Mac names the tool; the file itself lies under the fake root, and both forms
    // are needed here.
    const QString docker = rig.engine->macPath(QStringLiteral("docker"));
    const QString engine = rig.seams.fake.path(docker) + QStringLiteral("-engine");
    // The rename has to come first: the script is written to the same path and would otherwise
    // replace the fake it is to call.
    QVERIFY(QFile::rename(rig.seams.fake.path(docker), engine));
    // A body that does not exit falls through to the last line, which hands the call with its
    // arguments untouched to the real fake. Both texts are filled in by one arg() call, so a %
    // sign in the body is not taken for a place marker.
    rig.seams.fake.addScript(docker,
                             QStringLiteral("engine=%1\n%2exec \"$engine\" \"$@\"\n")
                                 .arg(FakeRoot::shellQuote(engine), body));
}

// The shell test for the update's `docker compose up` with the new version's file.
const QString upOfNewTag =
    QStringLiteral("[ \"$1\" = compose ] && [ \"$4\" = up ] && grep -q 'pihole/pihole:%1' \"$3\"")
        .arg(newTag);

// The record that lets the next start finish an interrupted update. It holds the old and the new
// version with one space between, as in "2026.09.0 2026.10.0", and reads as empty when no update
// is under way.
const QString updateKey = QStringLiteral("updateUnderWay");

QString storedUpdate() { return Seams::current().settings->value(updateKey).toString(); }

// Runs a fake tool past the model, as a user in a terminal would. The command gets 30 seconds and
// the wait 40, so a hanging tool ends by its own limit and returns a result.
CommandResult runTool(const EngineRig &rig, const QString &tool, const QStringList &args)
{
    return waitTask(
        CommandRunner::run(rig.seams.fake.path(rig.engine->macPath(tool)), args, 30s, {}), 40s);
}

// The common start of the rollback messages. It stands alone when the next start finds the old
// container still running; otherwise one of the two endings below follows, each with its own
// leading space.
const QString rolledBack =
    QStringLiteral("The update did not finish; the pinned version is back to 2026.09.0.");
const QString useStart = QStringLiteral(" Use Start/Restart if Pi-hole is not running.");
const QString runsAgain = QStringLiteral(" Pi-hole runs again on 2026.09.0.");
// Also the answer while an interrupted update is waiting for Docker, when the maintenance runner
// itself is idle.
const QString busyRefusal =
    QStringLiteral("The update was not started because another maintenance operation is running. "
                   "Try again when it has finished.");

} // namespace

class TestUpdates : public QObject {
    Q_OBJECT
public:
    explicit TestUpdates(QString noNamespace)
        : m_noNamespace(std::move(noNamespace))
    { }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, the plain rule tests included.
        if (!m_noNamespace.isEmpty())
            QSKIP(qPrintable(m_noNamespace));
        if (const auto missing = missingDnsTools())
            QSKIP(qPrintable(*missing));
        QVERIFY(FakeEngine::adoptOrphans());
    }

    void versionOrder_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("than");
        QTest::addColumn<bool>("older");
        // As text "2026.09.10" would sort before "2026.09.9", because "1" comes before "9"; as
        // numbers 10 is greater than 9.
        QTest::newRow("by number, not by text") << "2026.09.9"
                                                << "2026.09.10" << true;
        QTest::newRow("newer by number") << "2026.09.10"
                                         << "2026.09.9" << false;
        QTest::newRow("the same") << "2026.09.0"
                                  << "2026.09.0" << false;
        QTest::newRow("an earlier month") << "2026.09.3"
                                          << "2026.10.1" << true;
        // With equal pieces the shorter one is older: 2026, 9 comes before 2026, 9, 0.
        QTest::newRow("a proper prefix") << "2026.09"
                                         << "2026.09.0" << true;
        // "9" and "09" are the same number, so neither tag is older.
        QTest::newRow("leading zeros") << "2026.9.1"
                                       << "2026.09.1" << false;
        // The "x" reads as 0, which leaves 5 against 6 in the last piece to decide.
        QTest::newRow("no number counts as 0") << "2026.x.5"
                                               << "2026.0.6" << true;
    }
    void versionOrder()
    {
        QFETCH(QString, tag);
        QFETCH(QString, than);
        QTEST(MaintenanceRules::isOlder(tag, than), "older");
    }

    // Every tag the pattern takes is ordered by its numbers: none of its pieces reads as 0.
    void patternAgreesWithOrder_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("fits");
        QTest::newRow("one digit") << "7" << true;
        // The largest serial the pattern takes. It fits a signed 64-bit number, whose limit,
        // 9223372036854775807, has 19 digits.
        QTest::newRow("18 digits") << "999999999999999999" << true;
        // The length is what counts, not the value: this is just 1, but it has used up all 18
        // places.
        QTest::newRow("18 digits, leading zeros") << "000000000000000001" << true;
        // Above the 64-bit limit. Converted, it would fail and read as 0, and a very new version
        // would look like the oldest.
        QTest::newRow("19 digits") << "9999999999999999999" << false;
        QTest::newRow("30 digits") << QString(30, '9') << false;
    }
    void patternAgreesWithOrder()
    {
        QFETCH(QString, serial);
        const QString tag = "2026.09." + serial;
        QTEST(ReleaseService::isReleaseTag(tag), "fits");
        if (ReleaseService::isReleaseTag(tag)) {
            // For a tag that is refused there is nothing to order. For an accepted one the last
            // piece must be the serial's own number: 18 nines come back as 999999999999999999.
            QCOMPARE(MaintenanceRules::versionParts(tag).last(), serial.toLongLong());
            QVERIFY(MaintenanceRules::isOlder("2026.09.0", tag));
            // Asked in both directions, so that a rule that answers true for any pair does not
            // pass.
            QVERIFY(!MaintenanceRules::isOlder(tag, "2026.09.0"));
        }
    }

    void versionParts()
    {
        // The leading zero of "09" is dropped with the conversion to a number.
        QCOMPARE(MaintenanceRules::versionParts(QStringLiteral("2026.09.0")),
                 (QList<qint64>{2026, 9, 0}));
        // Cut at the dots this gives "", "2026", "", "x" and "". The empty pieces are left out and
        // the "x" counts as 0, which leaves 2026 and 0.
        QCOMPARE(MaintenanceRules::versionParts(QStringLiteral(".2026..x.")),
                 (QList<qint64>{2026, 0}));
    }

    void judge_data()
    {
        QTest::addColumn<QString>("pinned");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("tag"); // or the failure's description
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("latest"); // "keep": latestTag stays; empty: absent
        // The outcomes travel through the table as int and are cast back in judge().
        const int found = int(Outcome::found);
        QTest::newRow("newer") << "2026.09.0" << found << "2026.10.0"
                               << "Version 2026.10.0 is available (you have 2026.09.0)."
                               << "2026.10.0";
        QTest::newRow("newer by number") << "2026.09.9" << found << "2026.09.10"
                                         << "Version 2026.09.10 is available (you have 2026.09.9)."
                                         << "2026.09.10";
        // An equal version is no update, so an earlier find is cleared rather than kept.
        QTest::newRow("the same") << "2026.09.0" << found << "2026.09.0"
                                  << "You have the newest version (2026.09.0)."
                                  << "";
        QTest::newRow("older") << "2026.10.1" << found << "2026.09.3"
                               << "You have the newest version (2026.10.1)."
                               << "";
        // A check without a usable answer says nothing about what is newest, so what an earlier
        // check found must stay.
        QTest::newRow("no usable tag") << "2026.09.0" << int(Outcome::unreadable) << ""
                                       << "Could not read the newest version."
                                       << "keep";
        QTest::newRow("failed") << "2026.09.0" << int(Outcome::failed) << "Connection refused"
                                << "Could not check for updates: Connection refused"
                                << "keep";
    }
    void judge()
    {
        QFETCH(QString, pinned);
        QFETCH(int, outcome);
        QFETCH(QString, tag);
        QFETCH(QString, latest);
        LatestRelease release{Outcome(outcome), {}, {}};
        (release.outcome == Outcome::failed ? release.description : release.tag) = tag;
        const MaintenanceRules::UpdateCheck check = MaintenanceRules::judge(release, pinned);
        QTEST(check.message, "message");
        QCOMPARE(check.keepsLatestTag, latest == "keep");
        // When the old tag is kept, the one in the result has no meaning and is not looked at. An
        // absent tag is compared as an empty text.
        if (!check.keepsLatestTag)
            QCOMPARE(check.latestTag.value_or(QString()), latest);
    }

    void checkForUpdates_data()
    {
        QTest::addColumn<QString>("answer"); // a tag, "malformed" or "refused"
        QTest::addColumn<QString>("message"); // its start
        QTest::addColumn<QString>("latest");
        QTest::newRow("newer") << "2026.10.0"
                               << "Version 2026.10.0 is available (you have 2026.09.0)."
                               << "2026.10.0";
        QTest::newRow("the same") << "2026.09.0"
                                  << "You have the newest version (2026.09.0)." << QString();
        // The leading "v" alone makes the tag unusable. The 2026.09.5 that checkForUpdates()
        // plants must then still be there.
        QTest::newRow("a malformed tag") << "v2026.10.0"
                                         << "Could not read the newest version."
                                         << "2026.09.5";
        QTest::newRow("a malformed body") << "malformed"
                                          << "Could not read the newest version."
                                          << "2026.09.5";
        QTest::newRow("refused") << "refused"
                                 << "Could not check for updates: Connection refused"
                                 << "2026.09.5";
    }

    // What the user reads first, then the answer: the model ends with the judgement of what the
    // release service said.
    void checkForUpdates()
    {
        QFETCH(QString, answer);
        QFETCH(QString, message);
        QFETCH(QString, latest);
        TestSeams seams;
        Releases releases;
        if (answer == "malformed") {
            StandInPihole::Fault garbled;
            garbled.malformed = true;
            // The service stays up and answers, but with a body that cannot be read. This is a
            // different path from the refused connection below.
            releases.service.inject(QStringLiteral("/repos/"), garbled);
        } else if (answer == "refused")
            releases.service.close();
        else
            releases.service.setReleaseTag(answer);
        AppModel model;
        waitTask(model.ready());
        // Planted so that the three endings can be told apart: replaced by a newer tag, cleared
        // when the pinned version is the newest, or kept when the check failed.
        model.maintenance()->setLatestTag(QStringLiteral("2026.09.5")); // from an earlier check
        QSignalSpy said(model.maintenance(), &MaintenanceArea::updateMessageChanged);

        waitTask(model.maintenance()->checkForUpdates());
        // One change for the text shown while asking and one for the verdict.
        QCOMPARE(said.size(), 2);
        QVERIFY2(model.maintenance()->updateMessage().value_or(QString()).startsWith(message),
                 qPrintable(model.maintenance()->updateMessage().value_or(QString())));
        QCOMPARE(model.maintenance()->latestTag().value_or(QString()), latest);
    }

    void firstMessage()
    {
        TestSeams seams;
        Releases releases;
        AppModel model;
        waitTask(model.ready());
        // The text is replaced as soon as the answer is in, so it has to be caught by the signal.
        // Only the first change is kept.
        std::optional<QString> first;
        connect(model.maintenance(), &MaintenanceArea::updateMessageChanged, this, [&] {
            if (!first)
                first = model.maintenance()->updateMessage();
        });
        waitTask(model.maintenance()->checkForUpdates());
        QCOMPARE(first,
                 QStringLiteral("Asking GitHub for the newest version number (nothing "
                                "about you is sent)..."));
    }

    // The confirmation comes first: cancelled, nothing is downloaded or changed.
    void cancelledChangesNothing()
    {
        LocalRig rig;
        AppModel &model = rig.start();
        // Stands in for an earlier check that found a newer version; without such a tag
        // performUpdate() does not even ask.
        model.maintenance()->setLatestTag(newTag);
        // Drops what the start-up asked for, so the counts below belong to the update alone.
        rig.pihole.clearRequests();
        // No answer has been queued for the alert, and the test counts on this being taken as a
        // cancel.
        waitTask(model.maintenance()->performUpdate());
        QCOMPARE(rig.seams.alerts->broughtToFront, 1);
        QCOMPARE(rig.seams.alerts->asked.size(), 1);
        const AlertRequest question = rig.seams.alerts->asked.first();
        QCOMPARE(question.title, QStringLiteral("Update Pi-hole to 2026.10.0?"));
        QCOMPARE(question.informativeText,
                 QStringLiteral("A backup is saved first, then the new image is downloaded and "
                                "Pi-hole restarts. Your data volumes are never deleted."));
        QCOMPARE(question.style, AlertRequest::Style::informational);
        // The answers in the other tests are indexes into this list: 0 is "Update".
        QCOMPARE(question.buttons, (QStringList{"Update", "Cancel"}));
        QCOMPARE(rig.requests("GET", "/api/teleporter"), 0);
        QCOMPARE(model.settings()->pinnedTag(), SettingsArea::defaultPinnedTag);
        QVERIFY(backups().isEmpty());
        QVERIFY(!model.maintOp()->running());
        // A cancel is the user's own choice, so no message is left behind.
        QCOMPARE(model.maintenance()->updateMessage(), std::nullopt);

        // Nothing to update to: not even a question.
        model.maintenance()->setLatestTag(std::nullopt);
        waitTask(model.maintenance()->performUpdate());
        // Still the one question from the first attempt.
        QCOMPARE(rig.seams.alerts->asked.size(), 1);
    }

    void stopsBeforeAnyChange_data()
    {
        QTest::addColumn<QString>("fault"); // "download", "files", "busy", "busy later"
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("downloads");
        QTest::newRow("backup download fails")
            << "download"
            << "The update was not started because the backup failed: Pi-hole answered with HTTP "
               "500."
            << 1;
        // The files are written after the backup, so the download has happened and its archive
        // stays.
        QTest::newRow("files cannot be written")
            << "files"
            << "Could not write the new compose file: Could not write the password file." << 1;
        // With the runner already busy the refusal comes before the question, and nothing is
        // downloaded.
        QTest::newRow("another operation runs") << "busy" << busyRefusal << 0;
        // The runner is looked at once more after the backup. The download has happened by then,
        // but the refusal leaves no archive.
        QTest::newRow("another operation began during the backup")
            << "busy later" << busyRefusal << 1;
    }

    // Whatever stops it, the pin, its setting and the files stay on the old version and nothing
    // runs; only the backup of a written-files failure stays.
    void stopsBeforeAnyChange()
    {
        QFETCH(QString, fault);
        LocalRig rig;
        AppModel &model = rig.start();
        model.maintenance()->setLatestTag(newTag);
        // Taken before anything can go wrong, to show later that the file is the same to the
        // letter.
        const QString compose = composeText();
        if (fault == "download") {
            StandInPihole::Fault failing;
            failing.status = 500;
            failing.body = "{}";
            rig.pihole.inject(QStringLiteral("/api/teleporter"), failing);
        }
        if (fault == "files") {
            // A directory with something in it takes the place of the password file, so it can be
            // neither opened for writing nor replaced. Unlike a permission bit this also stops a
            // process that runs as root.
            QVERIFY(QFile::remove(PiholeController::envFilePath()));
            QVERIFY(QDir().mkpath(PiholeController::envFilePath() + QStringLiteral("/in-the-way")));
        }
        if (fault == "busy")
            model.maintOp()->start(QStringLiteral("Something else"), {waiting()});
        rig.seams.alerts->answers << 0;
        // Keeps the alert open until release(), which gives the test a moment between the first
        // look at the runner and the second.
        rig.seams.alerts->holding = fault == "busy later";
        rig.pihole.clearRequests();

        // Not awaited yet: in the "busy later" case the task stands at the open question while the
        // other operation is started.
        auto update = model.maintenance()->performUpdate();
        if (fault == "busy later") {
            QCOMPARE(rig.seams.alerts->open(), 1);
            model.maintOp()->start(QStringLiteral("Something else"), {waiting()});
            rig.seams.alerts->release();
        }
        waitTask(update);
        QTEST(model.maintenance()->updateMessage().value_or(QString()), "message");
        QTEST(rig.requests("GET", "/api/teleporter"), "downloads");
        // Only the operation that was there from the beginning prevents the question.
        QCOMPARE(rig.seams.alerts->asked.size(), fault == "busy" ? 0 : 1);
        QCOMPARE(model.settings()->pinnedTag(), SettingsArea::defaultPinnedTag);
        // Not compared with the old tag, because a setting that was never written reads as an
        // empty string.
        QVERIFY(storedTag() != newTag);
        // The newer version stays on offer, so the user can simply try again.
        QCOMPARE(model.maintenance()->latestTag(), newTag);
        QCOMPARE(composeText(), compose);
        QCOMPARE(backups().size(), fault == "files" ? 1 : 0);
        // The title belongs to the last operation the runner was given. An empty one shows that
        // the update never got as far as starting its own.
        QCOMPARE(model.maintOp()->title(),
                 fault.startsWith("busy") ? QStringLiteral("Something else") : QString());
        // Ends the 60-second sleep of the busy cases. The wait that follows keeps the model from
        // being destroyed while the command still runs.
        model.maintOp()->cancel();
        QTRY_VERIFY(!model.maintOp()->running());
    }

    void keepsOnlyAnArchive_data() { TeleporterAnswers::addRows(); }

    // An answer of status 200 is the backup only when it is a readable archive; anything else
    // stops the update before any change, with the reason.
    void keepsOnlyAnArchive()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        LocalRig rig;
        AppModel &model = rig.start();
        model.maintenance()->setLatestTag(newTag);
        const QString compose = composeText();
        TeleporterAnswers::answerWith(rig.pihole, body);
        rig.seams.alerts->answers << 0;

        // In the lines with a readable archive the update goes on past the backup, hence the
        // longer wait.
        waitTask(model.maintenance()->performUpdate(), 60s);
        const QString message = model.maintenance()->updateMessage().value_or(QString());
        const QString failed =
            QStringLiteral("The update was not started because the backup failed: ");
        // An empty reason marks a readable archive. How that update ends is not the matter here;
        // what counts is that the backup did not stop it and was kept byte for byte.
        if (reason.isEmpty()) {
            QVERIFY2(!message.startsWith(failed), qPrintable(message));
            QCOMPARE(backups().size(), 1);
            QFile kept(AppPaths::backupsDir() + QLatin1Char('/') + backups().first());
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), body);
            return;
        }
        QCOMPARE(message, failed + reason);
        QCOMPARE(backups(), QStringList());
        QCOMPARE(model.settings()->pinnedTag(), SettingsArea::defaultPinnedTag);
        QVERIFY(storedTag() != newTag);
        QCOMPARE(composeText(), compose);
        QVERIFY(!model.maintOp()->running());
    }

    // A write cut short by the file system leaves no archive under the backup's name.
    void backupIsAtomic()
    {
        LocalRig rig;
        AppModel &model = rig.start();
        model.maintenance()->setLatestTag(newTag);
        rig.seams.alerts->answers << 0;
        AppPaths::backupsDir();

        rlimit before{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &before) == 0);
        // By default this signal ends the process when a write passes the limit. Ignored, the
        // write fails with an error instead, and that is what the backup has to cope with.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard one stays, so the process may raise the soft
        // limit again without special rights.
        rlimit small = before;
        small.rlim_cur = 100; // the archive is larger
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        waitTask(model.maintenance()->performUpdate());
        // The limit holds for the whole process, files of later tests included, so it is lifted
        // before anything is checked. The signal's old handling comes back only after that, so the
        // low limit is never in force with the deadly default.
        QVERIFY(setrlimit(RLIMIT_FSIZE, &before) == 0);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY2(model.maintenance()->updateMessage().value_or(QString()).startsWith(
                     "The update was not started because the backup failed: "),
                 qPrintable(model.maintenance()->updateMessage().value_or(QString())));
        // The listing includes hidden files, so this also rules out a leftover part of the archive
        // under a dotted name.
        QCOMPARE(backups(), QStringList());
        QCOMPARE(model.settings()->pinnedTag(), SettingsArea::defaultPinnedTag);
    }

    // Pull, recreation, and the Pi-hole tests on the new version; the backup holds the archive
    // Pi-hole sent.
    void succeeds()
    {
        EngineRig rig;
        QVERIFY(rig.setUp());
        Releases releases;
        releases.service.setReleaseTag(newTag);
        AppModel &model = rig.start();
        // This test takes the tag from a real check instead of planting it, so it covers the way
        // from the release service to the finished update.
        waitTask(model.maintenance()->checkForUpdates());
        QCOMPARE(model.maintenance()->latestTag(), newTag);
        rig.seams.alerts->answers << 0;

        const QDateTime before = QDateTime::currentDateTime();
        // The task ends once the backup is done and the operation has been handed to the runner,
        // not when the update is finished. The pin is already the new one at this point;
        // maintenanceIdle() waits for the rest.
        waitTask(model.maintenance()->performUpdate());
        const QDateTime after = QDateTime::currentDateTime();
        QCOMPARE(model.settings()->pinnedTag(), newTag);
        QCOMPARE(model.maintOp()->title(), QStringLiteral("Updating Pi-hole to 2026.10.0"));
        QVERIFY(rig.maintenanceIdle());
        // The message is retried because it need not be set in the same moment in which the runner
        // becomes idle.
        QTRY_COMPARE(model.maintenance()->updateMessage(), QStringLiteral("Updated to 2026.10.0."));
        // The version that was on offer is now the installed one, so the offer is withdrawn.
        QCOMPARE(model.maintenance()->latestTag(), std::nullopt);
        QCOMPARE(storedTag(), newTag);
        QVERIFY(composeText().contains(QStringLiteral("image: pihole/pihole:2026.10.0")));
        QCOMPARE(rig.containerImage(), QStringLiteral("pihole/pihole:2026.10.0"));
        QCOMPARE(waitTask(PiholeController::containerState()),
                 ContainerState::running(QStringLiteral("healthy")));
        // The Pi-hole tests ran on the new version, waiting for it.
        QTRY_VERIFY_WITH_TIMEOUT(model.outcomes().contains(WizardKeys::pihole), 30000);
        QVERIFY2(model.outcomes().value(WizardKeys::pihole).passed,
                 qPrintable(model.outcomes().value(WizardKeys::pihole).summary));
        // Their status refresh comes after the verdict: ended under it, the test would leave its
        // probes (and the model's frames awaiting them) running past the program's end.
        QTRY_VERIFY_WITH_TIMEOUT(!model.busy().contains(WizardKeys::pihole), 30000);

        const QStringList saved = backups();
        QCOMPARE(saved.size(), 1);
        // Named for a second while the update ran, however long that took.
        QStringList names;
        // The start is cut down to the full second because the names count in seconds. With before
        // at 10:00:00.700 and after at 10:00:01.500, steps from .700 would give only 10:00:00 and
        // miss a file named 10:00:01; from 10:00:00.000 both are in the list.
        for (QDateTime t = before.addMSecs(-before.time().msec()); t <= after; t = t.addSecs(1))
            names << BackupRules::beforeUpdateName(t, newTag);
        QVERIFY2(names.contains(saved.first()), qPrintable(saved.first()));
        QFile archive(AppPaths::backupsDir() + QLatin1Char('/') + saved.first());
        QVERIFY(archive.open(QIODevice::ReadOnly));
        PiholeAPI api;
        api.configure(EngineRig::webPort, EngineRig::password);
        const PiholeResult<QByteArray> now = waitTask(api.teleporterDownload());
        QVERIFY(now);
        QCOMPARE(archive.readAll(), now.value());
    }

    void rollsBack_data()
    {
        QTest::addColumn<QString>("failing"); // "pull", "recreation" or "after the start"
        QTest::addColumn<QString>("message");
        // The old container was never touched, so nothing had to be made again and the message
        // ends with the hint on Start/Restart.
        QTest::newRow("pull fails") << "pull" << rolledBack + useStart;
        QTest::newRow("recreation fails") << "recreation" << rolledBack + runsAgain;
        // The old pin must not name a container that runs the new image.
        QTest::newRow("recreation fails after the new one started")
            << "after the start" << rolledBack + runsAgain;
    }

    // The pin, its setting and the files go back; the container runs on the old version again,
    // made anew when the update had taken it away.
    void rollsBack()
    {
        QFETCH(QString, failing);
        EngineRig rig;
        QVERIFY(rig.setUp());
        if (failing == "pull") {
            // The engine does not know the new tag, so the pull fails before the old container is
            // removed.
            rig.engine->update([](FakeEngineState &s) { s.scenario.unknownTags = {newTag}; });
        } else {
            // The new image does not start: the old container is gone by then.
            wrapDocker(rig,
                       QStringLiteral("if %1; then\n%2"
                                      "  echo 'Error response from daemon: the new image does "
                                      "not start' >&2; exit 1\nfi\n")
                           .arg(upOfNewTag,
                                failing == "after the start"
                                    ? QStringLiteral("  \"$engine\" \"$@\"\n")
                                    : QString()));
        }
        AppModel &model = rig.start();
        model.maintenance()->setLatestTag(newTag);
        rig.seams.alerts->answers << 0;

        waitTask(model.maintenance()->performUpdate());
        QFETCH(QString, message);
        QTRY_COMPARE_WITH_TIMEOUT(model.maintenance()->updateMessage().value_or(QString()), message,
                                  60000);
        QVERIFY(rig.maintenanceIdle());
        QCOMPARE(model.settings()->pinnedTag(), SettingsArea::defaultPinnedTag);
        // Here the setting must hold the old tag itself: the update had written the new one, so
        // the rollback has to write it back.
        QCOMPARE(storedTag(), SettingsArea::defaultPinnedTag);
        QVERIFY(composeText().contains(QStringLiteral("image: pihole/pihole:2026.09.0")));
        QCOMPARE(rig.containerImage(), QStringLiteral("pihole/pihole:2026.09.0"));
        QCOMPARE(waitTask(PiholeController::containerState()),
                 ContainerState::running(QStringLiteral("healthy")));
        // One removal made the container at set-up; the update and the remaking add theirs.
        QCOMPARE(rig.dockerCalls(DockerCLI::Lines::removeContainer()), failing == "pull" ? 1 : 3);
        // The record is cleared once the rollback is through; otherwise the next start would take
        // the update for an interrupted one.
        QCOMPARE(storedUpdate(), QString());
    }

    void storedForm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("from"); // empty: no update under way
        QTest::addColumn<QString>("to");
        QTest::newRow("two versions") << "2026.09.0 2026.10.0"
                                      << "2026.09.0"
                                      << "2026.10.0";
        QTest::newRow("never stored") << ""
                                      << ""
                                      << "";
        QTest::newRow("one version") << "2026.09.0"
                                     << ""
                                     << "";
        QTest::newRow("three words") << "2026.09.0 2026.10.0 2026.11.0"
                                     << ""
                                     << "";
        // Cut at single spaces this has an empty word in the middle, so it is not the form that is
        // written.
        QTest::newRow("two spaces") << "2026.09.0  2026.10.0"
                                    << ""
                                    << "";
        QTest::newRow("not a version") << "2026.09.0 latest"
                                       << ""
                                       << "";
        // The first line alone would be valid. The whole text must match, or the rest would become
        // a line of its own in the compose file.
        QTest::newRow("a line break") << "2026.09.0 2026.10.0\nimage: x"
                                      << ""
                                      << "";
    }
    // Only two release versions come back: they go into the compose file.
    void storedForm()
    {
        QFETCH(QString, text);
        QFETCH(QString, from);
        QFETCH(QString, to);
        const std::optional<MaintenanceRules::UpdateUnderWay> update =
            MaintenanceRules::fromStored(text);
        // The lines with an empty "from" are those in which the text must be refused.
        QCOMPARE(update.has_value(), !from.isEmpty());
        if (update) {
            QCOMPARE(*update, (MaintenanceRules::UpdateUnderWay{from, to}));
            // Reading and writing are each other's inverse: an accepted text comes back unchanged.
            QCOMPARE(MaintenanceRules::storedForm(*update), text);
        }
    }

    void unfinished_data()
    {
        using U = MaintenanceRules::Unfinished;
        QTest::addColumn<ContainerState>("state");
        QTest::addColumn<QString>("image"); // the version its image names; "?" unreadable
        QTest::addColumn<QString>("pinned");
        QTest::addColumn<int>("next");
        const QString from = SettingsArea::defaultPinnedTag;
        const ContainerState running = ContainerState::running(QStringLiteral("healthy"));
        // Docker gives no answer, so nothing can be decided; the record has to wait.
        QTest::newRow("Docker down")
            << ContainerState::dockerDown() << "?" << newTag << int(U::later);
        QTest::newRow("no container")
            << ContainerState::missing() << "?" << newTag << int(U::remakeOld);
        // The new version runs and the pin names it: the update had in fact succeeded, and only
        // its end was not seen.
        QTest::newRow("the new one runs") << running << newTag << newTag << int(U::keepNew);
        QTest::newRow("the new one runs, starting")
            << ContainerState::running(QStringLiteral("starting")) << newTag << newTag
            << int(U::keepNew);
        // The same container as above, but the pin is already back. The rollback had been decided
        // on, so it is carried through although the new version runs.
        QTest::newRow("the new one runs, the rollback had begun")
            << running << newTag << from << int(U::remakeOld);
        // A container that was only created does not answer DNS queries. Before the update one was
        // running, so the old version is made again.
        QTest::newRow("the new one was made, not started")
            << ContainerState::stopped(QStringLiteral("created")) << newTag << newTag
            << int(U::remakeOld);
        QTest::newRow("the old one runs") << running << from << newTag << int(U::keepOld);
        QTest::newRow("the old one runs, pin back") << running << from << from << int(U::keepOld);
        // The right version is not enough: it must also run, or it is made again.
        QTest::newRow("the old one stopped") << ContainerState::stopped(QStringLiteral("exited"))
                                             << from << newTag << int(U::remakeOld);
        // Not the same as an image that names no version, in the next line: here the reading
        // itself failed, and a later look may succeed.
        QTest::newRow("image unreadable") << running << "?" << newTag << int(U::later);
        QTest::newRow("another image") << running << "" << newTag << int(U::remakeOld);
        QTest::newRow("another version") << running << "2026.08.0" << newTag << int(U::remakeOld);
    }
    void unfinished()
    {
        QFETCH(ContainerState, state);
        QFETCH(QString, image);
        QFETCH(QString, pinned);
        // "?" becomes an absent tag. The empty text stays a tag that was read and names no Pi-hole
        // version.
        const std::optional<QString> tag = image == "?" ? std::nullopt : std::optional(image);
        const MaintenanceRules::UpdateUnderWay update{SettingsArea::defaultPinnedTag, newTag};
        QTEST(int(MaintenanceRules::unfinished(state, tag, update, pinned)), "next");
    }

    void interrupted_data()
    {
        QTest::addColumn<QString>("shell"); // the test for the call the run ends in
        QTest::addColumn<bool>("callEnds"); // it runs to its end after the run (a kill)
        QTest::addColumn<bool>("newFails"); // the new image does not start
        QTest::addColumn<QString>("runs");
        QTest::addColumn<QString>("message");
        const QString pull = QStringLiteral("[ \"$1\" = compose ] && [ \"$4\" = pull ]");
        const QString removal = QStringLiteral("[ \"$1\" = rm ]");
        const QString up = QStringLiteral("[ \"$1\" = compose ] && [ \"$4\" = up ]");
        const QString from = SettingsArea::defaultPinnedTag;
        // The old container has not been touched yet and goes on running, so only the pin and the
        // files go back.
        QTest::newRow("during the pull") << pull << false << false << from << rolledBack;
        // The wrapper stops the call before it reaches the engine, so the container is still
        // there, as during the pull.
        QTest::newRow("at the removal") << removal << false << false << from << rolledBack;
        // By now the old container is gone and the new one was not made, so the next start has to
        // make the old one again and says so.
        QTest::newRow("removed, the new one not made")
            << up << false << false << from << rolledBack + runsAgain;
        // The engine carries out the call and only its return is held back. The next start finds
        // the new version running and keeps it.
        QTest::newRow("the new one made, its end not seen")
            << up << true << false << newTag << "Updated to 2026.10.0.";
        // The new image has to fail so that the update gets as far as its rollback. The condition
        // leaves out the `up` with the new version's file, so the call that is caught is the one
        // that makes the old container again.
        QTest::newRow("while the old one is made again") << up + " && ! { " + upOfNewTag +
                "; }" << false << true << from << rolledBack + runsAgain;
    }

    // A run that ends in the middle of an update (a quit cuts its command off, a kill leaves it
    // to finish) leaves the next start to bring the pin and the container together: the pin
    // names the version that runs, and a container runs, as one did before.
    void interrupted()
    {
        QFETCH(QString, shell);
        QFETCH(bool, callEnds);
        QFETCH(bool, newFails);
        QFETCH(QString, runs);
        EngineRig rig;
        QVERIFY(rig.setUp());
        // Serves two sides: the script creates it when it has caught its call, so that it catches
        // just one, and the test waits for it to know that the update is in the middle.
        const QString reached = rig.data.filePath(QStringLiteral("reached"));
        // Only the first such call stops; the next start's own calls go through.
        QString body = QStringLiteral("if [ ! -e %1 ] && %2; then\n").arg(reached, shell);
        // When the call is to run to its end, the mark is set only after the engine has finished,
        // so the test cannot go on before the new container exists. Otherwise the engine is never
        // called.
        body += callEnds ? QStringLiteral("  \"$engine\" \"$@\"\n  touch %1\n").arg(reached)
                         : QStringLiteral("  touch %1\n").arg(reached);
        // With exec the sleep takes the place of the shell, so ending the command ends it too and
        // no child stays behind.
        body += QStringLiteral("  exec sleep 600\nfi\n");
        if (newFails)
            body += QStringLiteral("if %1; then\n  echo 'the new image does not start' >&2\n"
                                   "  exit 1\nfi\n")
                        .arg(upOfNewTag);
        wrapDocker(rig, body);
        {
            AppModel &model = rig.start();
            model.maintenance()->setLatestTag(newTag);
            rig.seams.alerts->answers << 0;
            waitTask(model.maintenance()->performUpdate());
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(reached), 60000);
            // The record is already stored while the operation stands still, which is what makes
            // the recovery possible at all.
            QCOMPARE(storedUpdate(), SettingsArea::defaultPinnedTag + ' ' + newTag);
        }
        // Destroying the model plays the end of the run. The settings are then opened anew, so
        // that the next model knows only what was stored.
        rig.model.reset();

        rig.seams.reopenSettings();
        AppModel &model = rig.start();
        // The start has settled it by its end, or begun to make the container again.
        QVERIFY(rig.maintenanceIdle());
        QTEST(model.maintenance()->updateMessage().value_or(QString()), "message");
        QCOMPARE(model.settings()->pinnedTag(), runs);
        QCOMPARE(storedTag(), runs);
        QCOMPARE(rig.containerImage(), DockerCLI::Lines::image(runs));
        QVERIFY(composeText().contains(QStringLiteral("image: ") + DockerCLI::Lines::image(runs)));
        // Only the kind is compared: a container that was just made may not have reported its
        // health yet.
        QCOMPARE(waitTask(PiholeController::containerState()).kind(),
                 ContainerState::Kind::running);
        QCOMPARE(storedUpdate(), QString());

        // Settled: a third start finds nothing to do.
        rig.model.reset();
        rig.seams.reopenSettings();
        // The log also holds the removals of the first two starts, so the third is measured
        // against the count so far.
        const qsizetype removals = rig.dockerCalls(DockerCLI::Lines::removeContainer());
        AppModel &third = rig.start();
        QCOMPARE(third.maintenance()->updateMessage(), std::nullopt);
        QCOMPARE(third.settings()->pinnedTag(), runs);
        QCOMPARE(rig.dockerCalls(DockerCLI::Lines::removeContainer()), removals);
    }

    void waitsForDocker_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::newRow("then Docker answers") << false;
        // A removal ends the update too: Docker's return must not bring anything back.
        QTest::newRow("Pi-hole removed meanwhile") << true;
    }

    // With Docker down at the next start nothing is known: the pin and the record stay until the
    // status poll sees Docker again.
    void waitsForDocker()
    {
        QFETCH(bool, removed);
        EngineRig rig;
        QVERIFY(rig.setUp());
        const QString reached = rig.data.filePath(QStringLiteral("reached"));
        // Holds the first pull and lets later calls through, as in interrupted().
        wrapDocker(rig,
                   QStringLiteral("if [ ! -e %1 ] && [ \"$1\" = compose ] && "
                                  "[ \"$4\" = pull ]; then\n  touch %1\n  exec sleep 600\n"
                                  "fi\n")
                       .arg(reached));
        {
            AppModel &model = rig.start();
            model.maintenance()->setLatestTag(newTag);
            rig.seams.alerts->answers << 0;
            waitTask(model.maintenance()->performUpdate());
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(reached), 60000);
        }
        rig.model.reset();
        // Docker goes down between the two runs, so the new model cannot learn from the start
        // which version the container has.
        QVERIFY(runTool(rig, QStringLiteral("colima"), ColimaManager::Lines::stop()).succeeded());

        rig.seams.reopenSettings();
        AppModel &model = rig.start();
        // The pin still names the new version although it was never pulled: without a look at the
        // container neither version is taken for the right one.
        QCOMPARE(model.settings()->pinnedTag(), newTag);
        QCOMPARE(storedUpdate(), SettingsArea::defaultPinnedTag + ' ' + newTag);
        QCOMPARE(model.maintenance()->updateMessage(), std::nullopt);
        // Nothing may be updated on top of it meanwhile.
        model.maintenance()->setLatestTag(QStringLiteral("2026.11.0"));
        waitTask(model.maintenance()->performUpdate());
        QCOMPARE(model.maintenance()->updateMessage(), busyRefusal);
        // The one question comes from the first run. The second attempt was refused before it
        // could ask, since a new update would overwrite the record of the old one.
        QCOMPARE(rig.seams.alerts->asked.size(), 1);
        if (removed) {
            // Confirms the removal, which asks first as well.
            rig.seams.alerts->answers << 0;
            waitTask(model.maintenance()->removePihole());
            // The record goes with the removal itself, without waiting for Docker.
            QCOMPARE(storedUpdate(), QString());
        }

        QVERIFY(runTool(rig, QStringLiteral("colima"), ColimaManager::Lines::start()).succeeded());
        // The container comes up again with the engine, in both cases: the removal was asked for
        // while Docker was down. Each retry asks for the state anew.
        QTRY_VERIFY_WITH_TIMEOUT(waitTask(PiholeController::containerState()).isRunning(), 30000);
        // Brings the new state into the model at once instead of waiting for the next poll.
        waitTask(model.status()->refreshStatus(false));
        if (removed) {
            QVERIFY(rig.maintenanceIdle());
            // The message is still the refusal from above and the pin has not moved, so Docker's
            // return has settled nothing: without a record there is no update to finish.
            QCOMPARE(model.maintenance()->updateMessage(), busyRefusal);
            QCOMPARE(model.settings()->pinnedTag(), newTag);
            return;
        }
        // The old container was never removed, so the message has no ending about running again:
        // only the pin and the files had to go back.
        QTRY_COMPARE_WITH_TIMEOUT(model.maintenance()->updateMessage().value_or(QString()),
                                  rolledBack, 30000);
        QCOMPARE(model.settings()->pinnedTag(), SettingsArea::defaultPinnedTag);
        QCOMPARE(rig.containerImage(), DockerCLI::Lines::image(SettingsArea::defaultPinnedTag));
        QCOMPARE(storedUpdate(), QString());
    }

private:
    // Why there is no private network; empty when there is one.
    QString m_noNamespace;
};

HARBORLY_TEST_MAIN(QCoreApplication, TestUpdates, enterPrivateNetwork)

#include "test_updates.moc"
