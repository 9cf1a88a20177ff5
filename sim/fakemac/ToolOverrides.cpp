#include "ToolOverrides.h"

#include <QDir>
#include <QMap>
#include <QSaveFile>

namespace ToolOverrides {

namespace {

QString quote(QString word)
{
    word.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + word + QLatin1Char('\'');
}

QString folder(const QString &sandbox) { return sandbox + QStringLiteral("/.fake/overrides"); }

QString scriptPath(const QString &sandbox, const QString &tool)
{
    return folder(sandbox) + QLatin1Char('/') + tool + QStringLiteral(".sh");
}

// The tools' PATH holds only the macOS folders of the sandbox: every program by its full path.
QString rule(const ToolOverride &o)
{
    QStringList tests{QStringLiteral("[ \"$#\" -ge %1 ]").arg(o.words.size())};
    for (qsizetype i = 0; i < o.words.size(); ++i)
        tests << QStringLiteral("[ \"${%1}\" = %2 ]").arg(i + 1).arg(quote(o.words[i]));
    QString body;
    if (o.stdoutFile)
        body += QStringLiteral("  /bin/cat %1\n").arg(quote(*o.stdoutFile));
    if (o.stderrFile)
        body += QStringLiteral("  /bin/cat %1 >&2\n").arg(quote(*o.stderrFile));
    return QStringLiteral("if %1; then\n%2  exit %3\nfi\n")
        .arg(tests.join(QStringLiteral(" && ")), body)
        .arg(o.status);
}

} // namespace

QString hook(const QString &sandbox, const QString &tool)
{
    const QString script = quote(scriptPath(sandbox, tool));
    return QStringLiteral("[ -r %1 ] && . %1\n").arg(script);
}

bool write(const QString &sandbox, const QList<ToolOverride> &overrides)
{
    QDir dir(folder(sandbox));
    if (dir.exists() && !dir.removeRecursively())
        return false;
    if (overrides.isEmpty())
        return true;
    if (!QDir().mkpath(dir.path()))
        return false;
    QMap<QString, QString> scripts;
    // The first rule that matches ends the script: the last override given goes first.
    for (auto it = overrides.crbegin(); it != overrides.crend(); ++it)
        scripts[it->tool] += rule(*it);
    for (auto it = scripts.cbegin(); it != scripts.cend(); ++it) {
        QSaveFile file(scriptPath(sandbox, it.key()));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(it.value().toUtf8());
        if (!file.commit())
            return false;
    }
    return true;
}

} // namespace ToolOverrides
