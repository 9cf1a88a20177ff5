#include "commands/Tools.h"

#include "platform/Seams.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace Tools {

const QStringList &searchDirs()
{
    static const QStringList dirs{
        QStringLiteral("/opt/homebrew/bin"),
        QStringLiteral("/usr/local/bin"),
        QStringLiteral("/usr/bin"),
        QStringLiteral("/bin"),
        QStringLiteral("/usr/sbin"),
        QStringLiteral("/sbin"),
        QStringLiteral("/Applications/Docker.app/Contents/Resources/bin"),
    };
    return dirs;
}

std::optional<QString> find(const QString &name, const QStringList &macDirs)
{
    for (const QString &dir : macDirs) {
        const QString path = macPath(dir + QLatin1Char('/') + name);
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable())
            return path;
    }
    return std::nullopt;
}

Environment environment(const Environment &extra)
{
    Environment env;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &key : system.keys())
        env.insert(key, system.value(key));
    QStringList path;
    for (const QString &dir : searchDirs())
        path << macPath(dir);
    env.insert(QStringLiteral("PATH"), path.join(QLatin1Char(':')));
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

} // namespace Tools

namespace AppPaths {

QString supportDir()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/Library/Application Support");
    const QString dir = base + QStringLiteral("/Harborly");
    QDir().mkpath(dir); // a failure shows up at the first file written there
    return dir;
}

QString backupsDir()
{
    const QString dir = supportDir() + QStringLiteral("/backups");
    QDir().mkpath(dir);
    return dir;
}

} // namespace AppPaths
