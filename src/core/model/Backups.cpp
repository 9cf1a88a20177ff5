#include "model/Backups.h"

#include "api/PiholeAPI.h"
#include "api/TeleporterArchive.h"
#include "commands/Files.h"
#include "commands/SleepWhileAlive.h"
#include "model/AppModel.h"
#include "model/Status.h"
#include "platform/Seams.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <chrono>

using namespace std::chrono_literals;

namespace BackupRules {

QString stem(const QDateTime &now)
{
    // The fields run from year to second with leading zeros, so names sort by time; 14:07:09 ends
    // the stem in "-140709".
    return QStringLiteral("pihole-backup-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

QString exportName(const QDateTime &now) { return stem(now) + QStringLiteral(".zip"); }

QString beforeUpdateName(const QDateTime &now, const QString &newTag)
{
    return stem(now) + QStringLiteral("-before-") + newTag + QStringLiteral(".zip");
}

} // namespace BackupRules

namespace {

// Pi-hole answers the import, then restarts: its API goes away soon after and comes back a few
// seconds later. A gap not seen within restartBegins was too short to see, or never came.
constexpr std::chrono::milliseconds restartPoll{250};
constexpr std::chrono::seconds restartBegins{3};
// Counted from the first silence, not from the upload, so both phases together can take about 33
// seconds.
constexpr std::chrono::seconds restartLimit{30};

// A Teleporter archive holds settings, lists and the gravity database: a few MiB even with
// millions of blocked domains. A file far bigger is not one, and reading it would stall the
// window and take its size in memory before Pi-hole refused it.
constexpr qint64 restoreLimitBytes = 64 * 1024 * 1024;

} // namespace

BackupsArea::BackupsArea(AppModel *model)
    : ModelArea(model)
{ }

Operation BackupsArea::exportBackup()
{
    const Alive alive = this->alive();
    co_await model()->configureAPI();
    if (!alive)
        co_return;
    const PiholeResult<QByteArray> archive = co_await model()->api()->teleporterDownload();
    if (!alive)
        co_return;
    if (!archive) {
        model()->setNotice(QStringLiteral("Backup failed: ") + archive.error().description());
        co_return;
    }
    if (const std::optional<QString> problem = TeleporterArchive::problem(archive.value())) {
        model()->setNotice(QStringLiteral("Backup failed: ") + *problem);
        co_return;
    }

    const std::shared_ptr<Alerts> alerts = Seams::current().alerts;
    alerts->bringToFront();
    // Made outside the co_await: g++ 12 cannot take a braced list inside one.
    FilePanelRequest panel;
    panel.kind = FilePanelRequest::Kind::zipArchive;
    panel.suggestedName = BackupRules::exportName(Seams::current().clock->now());
    const std::optional<QString> path = co_await alerts->savePanel(panel);
    if (!alive || !path)
        co_return;
    // Atomic, like the backup before an update: a cut archive must never look like a good one.
    if (const std::optional<QString> error = Files::writeAtomically(*path, archive.value())) {
        model()->setNotice(QStringLiteral("Backup failed: ") + *error);
        co_return;
    }
    model()->setNotice(QStringLiteral("Backup saved to ") + QFileInfo(*path).fileName() +
                       QLatin1Char('.'));
}

Operation BackupsArea::importBackup()
{
    const Alive alive = this->alive();
    const std::shared_ptr<Alerts> alerts = Seams::current().alerts;
    alerts->bringToFront();
    FilePanelRequest panel;
    panel.kind = FilePanelRequest::Kind::zipArchive;
    const std::optional<QString> path = co_await alerts->openPanel(panel);
    if (!alive || !path)
        co_return;
    const QString name = QFileInfo(*path).fileName();
    const AlertRequest warning{
        QStringLiteral("Restore this backup?"),
        QStringLiteral("Pi-hole's settings, lists and local DNS entries will be replaced by the "
                       "contents of ") +
            name + QLatin1Char('.'),
        AlertRequest::Style::warning,
        {QStringLiteral("Restore backup"), QStringLiteral("Cancel")}};
    const int answer = co_await alerts->ask(warning);
    if (!alive || answer != 0)
        co_return;
    co_await model()->configureAPI();
    if (!alive)
        co_return;

    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        model()->setNotice(QStringLiteral("Restore failed: ") + file.errorString());
        co_return;
    }
    // Read at most one byte past the limit: a file that grows after the look at its size is
    // refused all the same.
    const QByteArray archive = file.size() > restoreLimitBytes ? QByteArray()
                                                               : file.read(restoreLimitBytes + 1);
    if (file.size() > restoreLimitBytes || archive.size() > restoreLimitBytes) {
        model()->setNotice(
            QStringLiteral("Restore failed: %1 is %2 MiB, too big for a Pi-hole backup "
                           "(at most %3 MiB).")
                .arg(name)
                .arg((qMax(file.size(), qint64(archive.size())) + 1024 * 1024 - 1) / (1024 * 1024))
                .arg(restoreLimitBytes / (1024 * 1024)));
        co_return;
    }
    if (file.error() != QFileDevice::NoError) {
        model()->setNotice(QStringLiteral("Restore failed: ") + file.errorString());
        co_return;
    }
    file.close();
    const PiholeDone uploaded = co_await model()->api()->teleporterUpload(archive, name);
    if (!alive)
        co_return;
    if (!uploaded) {
        model()->setNotice(QStringLiteral("Restore failed: ") + uploaded.error().description());
        co_return;
    }
    model()->setNotice(QStringLiteral("Backup restored."));
    // A refresh inside the restart would find Pi-hole silent and report it as failing.
    co_await waitOutRestart();
    if (!alive)
        co_return;
    co_await model()->status()->refreshStatus(true);
}

QCoro::Task<> BackupsArea::waitOutRestart()
{
    const Alive alive = this->alive();
    const std::shared_ptr<Clock> clock = Seams::current().clock;
    const auto within = [&clock](const QElapsedTimer &timer, std::chrono::milliseconds limit) {
        return timer.elapsed() < clock->realSpan(limit).count();
    };
    QElapsedTimer waited;
    waited.start();
    bool gone = false;
    while (!gone && within(waited, restartBegins)) {
        const bool answers = co_await model()->api()->webAnswers();
        if (!alive)
            co_return;
        gone = !answers;
        if (!gone)
            co_await SleepWhileAlive::onClock(model(), restartPoll);
        if (!alive)
            co_return;
    }
    if (!gone)
        co_return;
    waited.restart();
    while (within(waited, restartLimit)) {
        co_await SleepWhileAlive::onClock(model(), restartPoll);
        if (!alive)
            co_return;
        const bool back = co_await model()->api()->webAnswers();
        if (!alive || back)
            co_return;
    }
}
