#pragma once

// Drives the real application from a script of plain text commands, one a line (the language:
// scriptLanguageHelp(), which harborly-sim --help prints).

#include "ScriptParser.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class Clock;
class HarborlyApp;
class ScriptAlerts;
struct Seen;

// What a script reaches beyond the application's windows.
struct ScriptWorld {
    HarborlyApp *app = nullptr;
    std::shared_ptr<Clock> clock; // the application's clock: a wait's seconds count on it
    std::shared_ptr<ScriptAlerts> alerts; // the alerts seam the application asks through
    std::function<QList<QUrl>()> opened; // addresses the workspace seam opened so far
    std::function<int()> adminPrompts; // administrator prompts shown so far
};

class ScriptRunner : public QObject {
    Q_OBJECT
public:
    ScriptRunner(ScriptWorld world, QString scriptPath, QString shotsFolder,
                 QObject *parent = nullptr);
    ~ScriptRunner() override;

    // Reads and parses the whole script; false, with error() saying where, when a line cannot
    // be understood. Nothing has run then.
    bool load();
    QString error() const { return m_error; }

    // Runs the commands one after the other on the event loop; finished() once the script has
    // ended or failed.
    void start();
    // The same, for whoever awaits it: 0 when every command passed, 1 when one failed.
    QCoro::Task<int> run();

    // What the failure printed: the line, the reason, every visible text; empty while none.
    QString report() const { return m_report; }

signals:
    // 0 when every command passed.
    void finished(int status);

private:
    friend const QList<ScriptVerb> &scriptVerbs();

    // Empty when the command passed, else why not.
    QCoro::Task<QString> execute(const ScriptCommand &command);
    // What each command does (scriptVerbs() names which): empty when it passed, else why not.
    QCoro::Task<QString> waitShown(const ScriptCommand &command);
    QCoro::Task<QString> waitGone(const ScriptCommand &command);
    QCoro::Task<QString> expectShown(const ScriptCommand &command);
    QCoro::Task<QString> expectGone(const ScriptCommand &command);
    QCoro::Task<QString> click(const ScriptCommand &command);
    QCoro::Task<QString> toggle(const ScriptCommand &command);
    QCoro::Task<QString> type(const ScriptCommand &command);
    QCoro::Task<QString> key(const ScriptCommand &command);
    QCoro::Task<QString> pick(const ScriptCommand &command);
    QCoro::Task<QString> expectEnabled(const ScriptCommand &command);
    QCoro::Task<QString> expectControl(const ScriptCommand &command);
    QCoro::Task<QString> expectNoControl(const ScriptCommand &command);
    QCoro::Task<QString> expectChecked(const ScriptCommand &command);
    QCoro::Task<QString> expectDot(const ScriptCommand &command);
    QCoro::Task<QString> answer(const ScriptCommand &command);
    QCoro::Task<QString> choose(const ScriptCommand &command);
    QCoro::Task<QString> menu(const ScriptCommand &command);
    QCoro::Task<QString> expectOpened(const ScriptCommand &command);
    QCoro::Task<QString> expectPrompts(const ScriptCommand &command);
    QCoro::Task<QString> shot(const ScriptCommand &command);
    QCoro::Task<QString> quit(const ScriptCommand &command);
    // Runs `act` once nothing blocks it (alertOpen()), within the time a command acts in.
    QCoro::Task<QString> acting(std::function<QString()> act);
    // Asks `check` again until it has no objection or `seconds` of the application's time
    // have passed; the last objection.
    QCoro::Task<QString> until(std::function<QString()> check, double seconds);
    QString alertOpen() const;
    QList<Seen> look() const;
    // Empty, or why the picture could not be saved; `saved` names the file.
    QString savePicture(const QString &name, QString *saved);
    void fail(int line, const QString &where, const QString &reason);

    ScriptWorld m_world;
    QList<ScriptCommand> m_commands;
    QString m_report;
    QString m_scriptPath;
    QString m_shotsFolder;
    QString m_error;
};
