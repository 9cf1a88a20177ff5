#pragma once

#include "api/PiholeTypes.h"
#include "base/QmlValue.h"
#include "model/ModelArea.h"
#include "model/Operation.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

#include <optional>

// What the dashboard and the menu say about today's statistics and the blocking state. Numbers
// never take the locale's separators: "12.3%" everywhere.
namespace ControlRules {

// Shown for a figure that is not known.
inline const QString unknown = QStringLiteral("-");

// A whole number without grouping.
QString count(std::optional<qint64> value);
// One decimal place and a per-cent sign.
QString percent(std::optional<double> value);
// "On", "Paused (m min left)" with m the whole minutes left plus one, "Off".
QString blocking(const std::optional<PiholeBlocking> &state);
// The one toggle's title: it resumes only while blocking is known to be off.
QString pauseTitle(const std::optional<PiholeBlocking> &state);

} // namespace ControlRules

// Day-to-day control of a running Pi-hole: today's statistics, the blocking state and its pause,
// the tests again.
class ControlArea : public ModelArea {
    Q_OBJECT
    Q_PROPERTY(QVariant apiMessage READ apiMessageValue NOTIFY apiMessageChanged)
    // "-" for what is not known; see ControlRules.
    Q_PROPERTY(QString queriesText READ queriesText NOTIFY summaryChanged)
    Q_PROPERTY(QString blockedText READ blockedText NOTIFY summaryChanged)
    Q_PROPERTY(QString percentBlockedText READ percentBlockedText NOTIFY summaryChanged)
    Q_PROPERTY(QString blockingText READ blockingText NOTIFY blockingChanged)
    // The title of the toggle of togglePause.
    Q_PROPERTY(QString pauseTitle READ pauseTitle NOTIFY blockingChanged)

public:
    explicit ControlArea(AppModel *model);

    static constexpr int pauseSeconds = 300;

    // Today's statistics and the blocking state; on failure apiMessage says why and the old
    // figures stay.
    QCoro::Task<> refreshStats();
    // Blocking off for five minutes (Pi-hole ends the pause itself), or on again; the result goes
    // to the model's notice.
    Operation pauseBlocking();
    Operation resumeBlocking();
    // Resumes while blocking is known to be off, otherwise pauses.
    Q_INVOKABLE Operation togglePause();
    // The Pi-hole tests (not waiting), the blocking test and the Mac DNS test, one after the other.
    Q_INVOKABLE Operation runTestsAgain();

    QString queriesText() const;
    QString blockedText() const;
    QString percentBlockedText() const;
    QString blockingText() const;
    QString pauseTitle() const;

    // Screens show these through the texts above.
    HARBORLY_FIELD(std::optional<PiholeSummary>, summary, setSummary)
    HARBORLY_FIELD(std::optional<PiholeBlocking>, blocking, setBlocking)
    HARBORLY_OPTIONAL(QString, apiMessage, setApiMessage)

signals:
    void summaryChanged();
    void blockingChanged();
    void apiMessageChanged();

private:
    QCoro::Task<> changeBlocking(bool enabled, std::optional<qint64> timerSeconds, QString success,
                                 QString failurePrefix);

    std::optional<PiholeSummary> m_summary;
    std::optional<PiholeBlocking> m_blocking;
    std::optional<QString> m_apiMessage;
};
