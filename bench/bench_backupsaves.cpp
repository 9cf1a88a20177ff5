// Two Harborlys saving the DNS backup at once, for a given time: how many of the entries they
// saved are missing from the file at the end, and how many saves failed.
//   bench_backupsaves [seconds, 10 by default] [writers, 2 by default]
// Each writer saves one new service at a time, so an entry missing at the end was overwritten by
// another writer's save: nothing would have saved it again.

#include "dns/DNSConfigurator.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

int writer(const QString &name, int seconds)
{
    char go = 0;
    if (std::fread(&go, 1, 1, stdin) != 1)
        return 2;
    int saved = 0;
    int failed = 0;
    QString firstFailure;
    const QDeadlineTimer deadline(seconds * 1000);
    for (int i = 0; !deadline.hasExpired(); ++i) {
        NetworkService service;
        service.name = QStringLiteral("%1 %2").arg(name).arg(i);
        service.servers = {QStringLiteral("10.0.0.1")};
        try {
            DNSConfigurator::saveBackup({service});
            ++saved;
        } catch (const DNSConfigurator::BackupError &error) {
            if (failed++ == 0)
                firstFailure = error.description();
        }
    }
    std::printf("%d %d %s\n", saved, failed, qPrintable(firstFailure));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--writer"))
        return writer(args.value(1), args.value(2).toInt());

    const int seconds = args.value(0, QStringLiteral("10")).toInt();
    const int writers = args.value(1, QStringLiteral("2")).toInt();
    QTemporaryDir data;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    qputenv("XDG_DATA_HOME", data.path().toUtf8());

    std::vector<std::unique_ptr<QProcess>> children;
    for (int w = 0; w < writers; ++w) {
        auto child = std::make_unique<QProcess>();
        child->setProcessEnvironment(env);
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--writer"), QStringLiteral("Writer %1").arg(w),
                      QString::number(seconds)});
        if (!child->waitForStarted())
            return 1;
        children.push_back(std::move(child));
    }
    // All start at once.
    for (auto &child : children)
        child->write("g");
    for (auto &child : children)
        child->waitForBytesWritten();

    int saved = 0;
    int failed = 0;
    for (auto &child : children) {
        if (!child->waitForFinished(seconds * 1000 + 60000))
            return 1;
        const QStringList fields = QString::fromUtf8(child->readAllStandardOutput()).split(' ');
        saved += fields.value(0).toInt();
        failed += fields.value(1).toInt();
        const QString why = fields.mid(2).join(' ').trimmed();
        if (!why.isEmpty())
            std::printf("first failure of one writer: %s\n", qPrintable(why));
    }
    const qsizetype kept = DNSConfigurator::readBackup().size();
    std::printf("%d writers, %d s: %d saves, %lld entries kept, %lld lost, %d failed saves\n",
                writers, seconds, saved, qlonglong(kept), qlonglong(saved - kept), failed);
    return 0;
}
