#pragma once

#include "model/ModelArea.h"
#include "model/Operation.h"

#include <QCoro/QCoroTask>
#include <QString>

// Starting, stopping and restarting the container, and its log: the last lines, the live follower
// and saving what the pane shows. The runners (maintOp for Colima, followOp) are the model's.
class LifecycleArea : public ModelArea {
    Q_OBJECT
    Q_PROPERTY(QString logText READ logText WRITE setLogText NOTIFY logTextChanged)
    Q_PROPERTY(QString logRefreshHint READ logRefreshHint CONSTANT)
    Q_PROPERTY(bool following READ following NOTIFY followingChanged)

public:
    explicit LifecycleArea(AppModel *model);

    // Starts the container, starting Colima on maintOp first when the engine does not answer;
    // ends with a status refresh. Problems go to notice.
    Q_INVOKABLE Operation startPiholeNow();
    Q_INVOKABLE Operation stopPihole();
    Q_INVOKABLE Operation restartPihole();
    // Stops a running container (whatever its health), starts any other.
    Operation toggleStartStop();
    // The last logSnapshotLines lines the container printed, into logText.
    Q_INVOKABLE Operation refreshLogText();
    static constexpr int logSnapshotLines = 300;
    // What the log pane says before the first refresh: how many lines come, and the command.
    static QString logRefreshHint();
    // Follows the container's log on followOp while on. following turns itself off when the
    // follower ends, whatever ended it.
    Q_INVOKABLE void setFollowing(bool on);
    bool following() const { return m_following; } // written by setFollowing and its follower
    // Asks for a text file and writes `text` to it; only a failure says something, in notice.
    Q_INVOKABLE Operation saveLogs(QString text);

    HARBORLY_FIELD(QString, logText, setLogText)

signals:
    void logTextChanged();
    void followingChanged();

private:
    QCoro::Task<> finishStart();

    QString m_logText;
    bool m_following = false;
};
