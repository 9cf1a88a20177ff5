#pragma once

// Drives the real application from a script of plain text commands, one a line (see
// harborly-sim --help).

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class Clock;
class HarborlyApp;
class ScriptAlerts;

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

signals:
    // 0 when every command passed.
    void finished(int status);

private:
    ScriptWorld m_world;
    QString m_scriptPath;
    QString m_shotsFolder;
    QString m_error;
};
