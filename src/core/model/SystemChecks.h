#pragma once

#include "diagnostics/PortTypes.h"
#include "model/WizardTypes.h"

#include <QList>
#include <QString>
#include <QVersionNumber>

#include <optional>

// The rows of the Mac check, one pure function each. AppModel::runSystemChecks, which gathers
// the facts and publishes the rows, lives in SystemChecks.cpp.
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
