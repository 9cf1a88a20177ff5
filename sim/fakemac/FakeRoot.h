#pragma once

// A sandbox folder that stands for the Mac's file system: fake executables at macOS paths
// (small shell scripts that record their arguments and answer as scripted).

#include "platform/RealSeams.h"

#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// What a fake tool prints and how it ends, for one call.
struct FakeAnswer {
    QString stdout;
    QString stderr;
    int status = 0;
    double sleepSeconds = 0; // before answering
};

class FakeRoot {
public:
    using Answer = FakeAnswer;

    FakeRoot();

    QString folder() const { return m_dir.path(); }
    std::shared_ptr<SandboxRoot> root() const { return m_root; }
    // Where a macOS path lives in the sandbox.
    QString path(const QString &macPath) const { return m_root->map(macPath); }

    // A fake that records its arguments and gives the answers in turn, the last one for ever after.
    void addTool(const QString &macPath, const QList<Answer> &answers = {Answer{}});
    void addTool(const QString &macPath, const Answer &answer)
    {
        addTool(macPath, QList<Answer>{answer});
    }
    // A fake that records its arguments, then runs `shellBody` (POSIX sh, $@ intact).
    void addScript(const QString &macPath, const QString &shellBody);
    // A plain file (or folder with mkpath) at a macOS path; not executable.
    void addFile(const QString &macPath, const QByteArray &content = {}, bool executable = false);

    // Every recorded call of the fake at macPath, oldest first.
    QList<QStringList> calls(const QString &macPath) const;

    // POSIX sh single-quoting of one word.
    static QString shellQuote(const QString &word);

    // A sandbox that cannot be laid out leaves nothing to run against: stops at once, saying where.
    [[noreturn]] static void fail(const QString &path);

private:
    QString logPath(const QString &macPath) const;
    QString header(const QString &macPath) const;
    void writeExecutable(const QString &macPath, const QString &text);

    QTemporaryDir m_dir;
    std::shared_ptr<SandboxRoot> m_root;
};
