#pragma once

#include "diagnostics/PortTypes.h"
#include "model/ModelArea.h"
#include "model/Operation.h"
#include "model/WizardTypes.h"

#include <QList>
#include <QString>
#include <QVersionNumber>

#include <optional>

// The rows of the Mac check, one pure function each. ChecksArea::runSystemChecks, below, gathers
// the facts and publishes the rows.
namespace SystemChecks {

CheckRow cpuRow(bool appleSilicon);
CheckRow osRow(const QVersionNumber &version);
CheckRow brewRow(bool hasBrew, bool hasDocker, bool hasColima);
// The docker and colima rows: `path` is where the tool was found, absent when the search
// found nothing although the survey did.
CheckRow toolRow(const QString &name, bool present, const std::optional<QString> &path);
// `reports` are not looked at while the container runs.
CheckRow portsRow(int webPort, bool containerRunning, const QList<PortReport> &reports);

inline constexpr int lowestMacOS = 13;

} // namespace SystemChecks

// What is on this Mac: the tools and whether Docker's engine answers, the rows of the Mac check
// and the port reports.
class ChecksArea : public ModelArea {
    Q_OBJECT
    Q_PROPERTY(bool hasBrew READ hasBrew NOTIFY hasBrewChanged)
    Q_PROPERTY(bool hasDocker READ hasDocker NOTIFY hasDockerChanged)
    Q_PROPERTY(bool hasColima READ hasColima NOTIFY hasColimaChanged)
    Q_PROPERTY(bool dockerWorks READ dockerWorks NOTIFY dockerWorksChanged)
    Q_PROPERTY(QList<CheckRow> systemChecks READ systemChecks NOTIFY systemChecksChanged)
    Q_PROPERTY(QList<PortReport> portReports READ portReports NOTIFY portReportsChanged)
    // The Mac check runs.
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)

public:
    explicit ChecksArea(AppModel *model);

    // Surveys brew, docker, colima, the engine and compose; publishes each flag as soon as it is
    // known.
    Q_INVOKABLE Operation refreshTools();
    // The six rows of the Mac check and the port reports, published at the end.
    Q_INVOKABLE Operation runSystemChecks();

    bool checking() const;

    HARBORLY_FIELD(bool, hasBrew, setHasBrew)
    HARBORLY_FIELD(bool, hasDocker, setHasDocker)
    HARBORLY_FIELD(bool, hasColima, setHasColima)
    HARBORLY_FIELD(bool, dockerWorks, setDockerWorks)
    HARBORLY_FIELD(bool, composeAvailable, setComposeAvailable)
    HARBORLY_FIELD(QList<CheckRow>, systemChecks, setSystemChecks)
    HARBORLY_FIELD(QList<PortReport>, portReports, setPortReports)

signals:
    void hasBrewChanged();
    void hasDockerChanged();
    void hasColimaChanged();
    void dockerWorksChanged();
    void composeAvailableChanged();
    void systemChecksChanged();
    void portReportsChanged();
    void checkingChanged();

private:
    bool m_hasBrew = false;
    bool m_hasDocker = false;
    bool m_hasColima = false;
    bool m_dockerWorks = false;
    bool m_composeAvailable = false;
    QList<CheckRow> m_systemChecks;
    QList<PortReport> m_portReports;
};
