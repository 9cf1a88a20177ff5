#include "commands/Tools.h"

#include "platform/Platform.h"
#include "platform/Seams.h"
#include "platform/mac/MacHost.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <vector>

// POSIX's, which each program declares itself; on macOS only the program's own code can reach
// it, not the libraries it links, so there it comes through MacHost.
extern "C" char **environ;

namespace Tools {

namespace {
constexpr char dockerAppDir[] = "/Applications/Docker.app/Contents/Resources/bin";
}

const QStringList &homebrewDirs()
{
    static const QStringList dirs{QStringLiteral("/opt/homebrew/bin"),
                                  QStringLiteral("/usr/local/bin")};
    return dirs;
}

const QStringList &dockerDirs()
{
    static const QStringList dirs = homebrewDirs() + QStringList{QString::fromLatin1(dockerAppDir)};
    return dirs;
}

const QStringList &searchDirs()
{
    static const QStringList dirs = homebrewDirs() +
        QStringList{QStringLiteral("/usr/bin"), QStringLiteral("/bin"), QStringLiteral("/usr/sbin"),
                    QStringLiteral("/sbin"), QString::fromLatin1(dockerAppDir)};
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

namespace {

char **environEntries()
{
    if constexpr (Platform::mac)
        return MacHost::environment();
    else
        return environ;
}

QString searchPath()
{
    QString path;
    for (const QString &dir : searchDirs()) {
        if (!path.isEmpty())
            path += QLatin1Char(':');
        path += macPath(dir);
    }
    return path;
}

// This process's environment with our PATH, rebuilt only when either has changed: building it
// from scratch costs a good part of what starting a small program does. Main thread only, as
// every start of a child is.
class BaseEnvironment {
public:
    QProcessEnvironment get()
    {
        const QString path = searchPath();
        if (path != m_path || !unchanged()) {
            // The copy is taken first: a change in between makes the next call rebuild.
            m_source.clear();
            for (char **entry = environEntries(); entry && *entry; ++entry)
                m_source.emplace_back(*entry);
            m_env = QProcessEnvironment::systemEnvironment();
            m_env.insert(QStringLiteral("PATH"), path);
            m_path = path;
        }
        return m_env;
    }

private:
    bool unchanged() const
    {
        size_t i = 0;
        for (char **entry = environEntries(); entry && *entry; ++entry, ++i) {
            if (i >= m_source.size() || m_source[i] != *entry)
                return false;
        }
        return i == m_source.size();
    }

    std::vector<QByteArray> m_source;
    QString m_path;
    QProcessEnvironment m_env;
};

} // namespace

QProcessEnvironment processEnvironment(const Environment &extra)
{
    static BaseEnvironment base;
    QProcessEnvironment env = base.get();
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

Environment environment(const Environment &extra)
{
    const QProcessEnvironment system = processEnvironment(extra);
    Environment env;
    for (const QString &key : system.keys())
        env.insert(key, system.value(key));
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
