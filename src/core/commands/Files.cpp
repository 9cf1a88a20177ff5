#include "commands/Files.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QThread>

namespace Files {

std::optional<QString> writeAtomically(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Flushed here: Qt 6.4's commit() closes the file without looking at how the flush of its
    // buffer went, and renames a cut file into place (a write cut short by a full disk, say).
    if (file.write(data) != data.size() || !file.flush()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

std::optional<QString> lockBriefly(QLockFile &lock, std::chrono::milliseconds wait)
{
    lock.setStaleLockTime(int(std::chrono::milliseconds(briefLockStale).count()));
    const QDeadlineTimer deadline(wait);
    // Looked at often: a holder takes milliseconds, while Qt's own wait doubles its sleep up to
    // seconds and, against a holder that saves again and again, looks too seldom to find it free.
    while (!lock.tryLock(0) && lock.error() == QLockFile::LockFailedError && !deadline.hasExpired())
        QThread::msleep(5);
    if (lock.isLocked())
        return std::nullopt;
    qint64 pid = 0;
    QString host;
    QString app;
    const QString name = QFileInfo(lock.fileName()).fileName();
    switch (lock.error()) {
    case QLockFile::LockFailedError:
        if (lock.getLockInfo(&pid, &host, &app) && !app.isEmpty())
            return QStringLiteral("%1 (process %2) holds %3; try again in a moment.")
                .arg(app)
                .arg(pid)
                .arg(name);
        return QStringLiteral("Another process holds %1; try again in a moment.").arg(name);
    case QLockFile::PermissionError:
        return QStringLiteral("%1 cannot be created here: permission denied.").arg(name);
    default:
        return QStringLiteral("%1 could not be taken.").arg(name);
    }
}

} // namespace Files
