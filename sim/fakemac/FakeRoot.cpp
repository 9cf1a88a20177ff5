/*
 * Builds a temporary folder that plays the Mac's file system, and fills it with shell scripts in
 * place of real programs. Each script starts with the text from header, which logs its arguments,
 * and then gives canned answers (addTool) or runs a given body (addScript). The logs, counters and
 * answer texts lie in .fake, named after the tool's macOS path. calls parses what header's printf
 * wrote, so the two must change together.
 */
#include "FakeRoot.h"

#include "ToolOverrides.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// qFatal ends the program, so callers need no error path after it.
void FakeRoot::fail(const QString &path)
{
    qFatal("the fake Mac could not write %s", qPrintable(path));
}

FakeRoot::FakeRoot()
    : m_root(std::make_shared<SandboxRoot>(m_dir.path()))
{
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral(".fake")))
        fail(m_dir.path());
}

QString FakeRoot::shellQuote(const QString &word)
{
    QString out = word;
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
    out.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

QString FakeRoot::logPath(const QString &macPath) const
{
    QString name = macPath;
    // Flattens the path into one file name: /sbin/route becomes _sbin_route, and its log is
    // .fake/_sbin_route.calls.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return m_dir.path() + QStringLiteral("/.fake/") + name;
}

QString FakeRoot::header(const QString &macPath) const
{
    // Host tools after the sandbox's own, so that fakes find each other first. Arguments are
    // recorded length-prefixed (bytes, hence LC_ALL=C) so that any byte survives.
    return QStringLiteral("#!/bin/sh\n"
                          "PATH=\"$PATH:/usr/bin:/bin\"\n"
                          "export LC_ALL=C\n"
                          "{ printf '%d\\n' \"$#\"; for a in \"$@\"; do printf '%d:%s\\n' "
                          "\"${#a}\" \"$a\"; done; } >> %1\n")
               .arg(shellQuote(logPath(macPath) + QStringLiteral(".calls"))) +
        ToolOverrides::hook(folder(), QFileInfo(macPath).fileName());
}

void FakeRoot::writeExecutable(const QString &macPath, const QString &text)
{
    const QString file = path(macPath);
    QDir().mkpath(QFileInfo(file).absolutePath());
    // A link to a real program may stand here: replace the link, never write through it.
    QFile::remove(file);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(file);
    out.write(text.toUtf8());
    out.close();
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                       QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    // Installing a tool again starts it afresh: no recorded calls, and the first answer comes
    // next.
    QFile::remove(logPath(macPath) + QStringLiteral(".calls"));
    QFile::remove(logPath(macPath) + QStringLiteral(".count"));
}

void FakeRoot::addTool(const QString &macPath, const QList<Answer> &answers)
{
    const QString base = logPath(macPath);
    QString text = header(macPath);
    // n is the number of earlier calls, kept in a file because each call is a new shell; a missing
    // file counts as 0.
    text += QStringLiteral("n=$(cat %1 2>/dev/null || echo 0)\necho $((n + 1)) > %1\n")
                .arg(shellQuote(base + QStringLiteral(".count")));
    // The last answer repeats: with three answers the calls get 0, 1, 2, 2 and so on. With none
    // the limit is 0, no block below matches and the script reaches its final exit 0.
    text += QStringLiteral("[ \"$n\" -gt %1 ] && n=%1\n")
                .arg(std::max<qsizetype>(0, answers.size() - 1));
    for (qsizetype i = 0; i < answers.size(); ++i) {
        const Answer &a = answers[i];
        const QString stem = base + QStringLiteral(".%1").arg(i);
        // The texts go into files that the script prints with cat, so they need no shell quoting
        // and come out unchanged, with or without a final line feed.
        QFile out(stem + QStringLiteral(".out"));
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(a.stdout.toUtf8());
        out.close();
        QFile err(stem + QStringLiteral(".err"));
        err.open(QIODevice::WriteOnly | QIODevice::Truncate);
        err.write(a.stderr.toUtf8());
        err.close();
        text += QStringLiteral("if [ \"$n\" -eq %1 ]; then\n").arg(i);
        if (a.sleepSeconds > 0)
            text += QStringLiteral("  sleep %1\n").arg(a.sleepSeconds);
        text += QStringLiteral("  cat %1\n  cat %2 >&2\n  exit %3\nfi\n")
                    .arg(shellQuote(stem + QStringLiteral(".out")),
                         shellQuote(stem + QStringLiteral(".err")))
                    .arg(a.status);
    }
    text += QStringLiteral("exit 0\n");
    writeExecutable(macPath, text);
}

void FakeRoot::addScript(const QString &macPath, const QString &shellBody)
{
    writeExecutable(macPath, header(macPath) + shellBody + QLatin1Char('\n'));
}

void FakeRoot::addFile(const QString &macPath, const QByteArray &content, bool executable)
{
    const QString file = path(macPath);
    QDir().mkpath(QFileInfo(file).absolutePath());
    // A link to a real program may stand here: replace the link, never write through it.
    QFile::remove(file);
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(file);
    out.write(content);
    out.close();
    auto perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    if (executable)
        perms |= QFileDevice::ExeOwner;
    out.setPermissions(perms);
}

QList<QStringList> FakeRoot::calls(const QString &macPath) const
{
    QList<QStringList> result;
    // The log appears with the first call, so a missing file yields an empty list.
    QFile log(logPath(macPath) + QStringLiteral(".calls"));
    if (!log.open(QIODevice::ReadOnly))
        return result;
    const QByteArray data = log.readAll();
    qsizetype pos = 0;
    auto readLine = [&](QByteArray &line) {
        const qsizetype end = data.indexOf('\n', pos);
        if (end < 0)
            return false;
        line = data.mid(pos, end - pos);
        pos = end + 1;
        return true;
    };
    QByteArray line;
    while (readLine(line)) {
        const int count = line.toInt();
        QStringList args;
        for (int i = 0; i < count; ++i) {
            // The length decides where a value ends, so it may itself hold colons and line feeds.
            // In "2\n3:a b\n0:\n" the first value starts at pos 2: the colon is at 3, the length
            // is 3, and pos moves to 8. There the empty value has its colon at 9, and pos ends at
            // 11, the end of the data.
            const qsizetype colon = data.indexOf(':', pos);
            const qsizetype length = data.mid(pos, colon - pos).toLongLong();
            args << QString::fromUtf8(data.mid(colon + 1, length));
            pos = colon + 1 + length + 1; // the value and its line feed
        }
        result << args;
    }
    return result;
}
