#pragma once

#include "base/QmlValue.h"
#include "dns/DNSTypes.h"
#include "model/ModelArea.h"
#include "model/Operation.h"
#include "platform/Seams.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <optional>

// The rules and texts of the DNS step, pure. DnsArea below asks, changes and tests with them.
namespace DnsStep {

inline constexpr int testLookups = 3;
// The log is read up to this many times, each after a pause, until every name has shown up.
inline constexpr int logReads = 4;
inline constexpr std::chrono::milliseconds logReadPause{1500};

// The ticks after a reload: names that are gone are dropped; none left means the services that
// carry the default route. A choice the user made is never widened.
QSet<QString> keptSelection(const QSet<QString> &selected, const QList<NetworkService> &services);
// The ticked services, in list order.
QList<NetworkService> chosen(const QList<NetworkService> &services, const QSet<QString> &selected);

// A service's servers as the screen and the question show them: listed, "Automatic" for none,
// or that networksetup could not tell.
QString serversText(const NetworkService &service);

// The confirmations; the first button confirms.
AlertRequest changeQuestion(const QList<NetworkService> &chosen, bool piholeOnly);
AlertRequest restoreQuestion(bool backupHasEntries);

// `readError` is the description of a failed log read, which ended the looking.
QString systemTestSentence(int seen, const std::optional<QString> &readError, bool firstIsPihole);
bool systemTestPassed(int seen, bool firstIsPihole);

// Added to the outcome of a change when the backup could not be read and was moved to `path`.
QString setAsideNote(const QString &path);

} // namespace DnsStep

// The DNS step: the network services and the ticks, the change of the Mac's DNS and the way
// back, and the test that the Mac's own lookups reach Pi-hole.
class DnsArea : public ModelArea {
    Q_OBJECT
    Q_PROPERTY(QList<NetworkService> services READ services NOTIFY servicesChanged)
    Q_PROPERTY(
        QStringList selectedServices READ selectedServicesList NOTIFY selectedServicesChanged)
    // The one field of the area that a view sets.
    Q_PROPERTY(bool piholeOnly READ piholeOnly WRITE setPiholeOnly NOTIFY piholeOnlyChanged)
    Q_PROPERTY(QVariant dnsMessage READ dnsMessageValue NOTIFY dnsMessageChanged)
    Q_PROPERTY(QVariant resolverReport READ resolverReportValue NOTIFY resolverReportChanged)
    Q_PROPERTY(bool macHasBackupServer READ macHasBackupServer NOTIFY resolverReportChanged)
    Q_PROPERTY(QString systemTestDetail READ systemTestDetail NOTIFY systemTestDetailChanged)
    // What runs: the list being read, a change, a restore, the system test.
    Q_PROPERTY(bool loadingServices READ loadingServices NOTIFY loadingServicesChanged)
    Q_PROPERTY(bool applying READ applying NOTIFY applyingChanged)
    Q_PROPERTY(bool restoring READ restoring NOTIFY restoringChanged)
    Q_PROPERTY(bool testingSystem READ testingSystem NOTIFY testingSystemChanged)

public:
    explicit DnsArea(AppModel *model);

    // The enabled network services; the ticks keep what still exists, or else the service in use.
    Q_INVOKABLE Operation loadServices();
    // Asks, saves the ticked services' servers as they are now, changes them behind one
    // administrator prompt, then runs the system test. Returns at once while a restore runs.
    Q_INVOKABLE Operation applyDNS();
    // Three made-up names through the system resolver, then looks for them in Pi-hole's log.
    Q_INVOKABLE Operation runSystemTest();
    // Asks, then puts the saved servers back. Returns at once while a change runs.
    Q_INVOKABLE Operation restoreOldSettings();
    // Ticks or unticks one service for the change.
    Q_INVOKABLE void setServiceSelected(const QString &name, bool selected);
    // The servers of the listed service of that name, as the screen shows them.
    Q_INVOKABLE QString currentServersText(const QString &name) const;
    // The servers the last system test found macOS using include the second server, 1.1.1.1;
    // false after "Pi-hole only" and before any test.
    bool macHasBackupServer() const;

    bool loadingServices() const;
    bool applying() const;
    bool restoring() const;
    bool testingSystem() const;

    HARBORLY_FIELD(QList<NetworkService>, services, setServices)
    HARBORLY_FIELD(QSet<QString>, selectedServices, setSelectedServices)
    HARBORLY_FIELD(bool, piholeOnly, setPiholeOnly)
    HARBORLY_OPTIONAL(QString, dnsMessage, setDnsMessage)
    HARBORLY_OPTIONAL(ResolverReport, resolverReport, setResolverReport)
    HARBORLY_FIELD(QString, systemTestDetail, setSystemTestDetail)

signals:
    void servicesChanged();
    void selectedServicesChanged();
    void piholeOnlyChanged();
    void dnsMessageChanged();
    void resolverReportChanged();
    void systemTestDetailChanged();
    void loadingServicesChanged();
    void applyingChanged();
    void restoringChanged();
    void testingSystemChanged();

private:
    // Sorted, for QML.
    QStringList selectedServicesList() const;

    QList<NetworkService> m_services;
    QSet<QString> m_selectedServices;
    bool m_piholeOnly = false;
    std::optional<QString> m_dnsMessage;
    std::optional<ResolverReport> m_resolverReport;
    QString m_systemTestDetail;
};
