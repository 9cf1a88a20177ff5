#pragma once

#include "dns/DNSTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

// The update's version order and the removal's test of the Mac's DNS.
namespace MaintenanceRules {

// The tag's pieces between dots as numbers (empty pieces dropped, 0 for one that is not a
// number): "2026.09.0" gives 2026, 9, 0.
QList<qint64> versionParts(const QString &tag);
// By those numbers, the first difference deciding; a proper prefix comes first.
bool isOlder(const QString &tag, const QString &than);

// The names of the services whose DNS servers include Pi-hole's address anywhere.
QStringList servicesOnPihole(const QList<NetworkService> &services);

} // namespace MaintenanceRules
