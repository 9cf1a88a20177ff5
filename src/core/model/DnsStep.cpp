/*
 * Points the Mac's DNS at Pi-hole, puts the old servers back, and checks that lookups through the
 * system resolver arrive in Pi-hole's log. The free functions only work out selections, texts and
 * the verdict; the DnsArea coroutines read, ask, write and test with them. A change goes from the
 * question through the backup and the write to a reload of the list, a status refresh and the
 * system test, in that order. The model's busy keys say what runs, and a change and a restore read
 * each other's key to stay apart.
 */
#include "model/DnsStep.h"

#include "api/PiholeAPI.h"
#include "commands/SleepWhileAlive.h"
#include "dns/DNSConfigurator.h"
#include "model/AppModel.h"
#include "model/BusyGuard.h"
#include "model/Settings.h"
#include "model/SharedNames.h"
#include "model/Status.h"
#include "model/WizardRules.h"

#include <QSet>

namespace DnsStep {

QString serversText(const NetworkService &service)
{
    // Asked before the empty check: applyDNS stores an empty list for a failed read, which would
    // otherwise show as "Automatic".
    if (service.serversUnknown)
        return QStringLiteral("could not be read");
    if (service.servers.isEmpty())
        return QStringLiteral("Automatic");
    return service.servers.join(QStringLiteral(", "));
}

// With Wi-Fi and USB ticked and only Wi-Fi and Ethernet in the new list, the result is Wi-Fi
// alone; the default route is not looked at.
QSet<QString> keptSelection(const QSet<QString> &selected, const QList<NetworkService> &services)
{
    QSet<QString> kept;
    for (const NetworkService &service : services) {
        if (selected.contains(service.name))
            kept.insert(service.name);
    }
    if (!kept.isEmpty())
        return kept;
    // Also reached with nothing ticked, as at the first load. If no service carries the default
    // route the result stays empty, and applyDNS then asks for a pick.
    for (const NetworkService &service : services) {
        if (service.isDefaultRoute)
            kept.insert(service.name);
    }
    return kept;
}

// Walks the list rather than the set, because a QSet has no order of its own. A ticked name that
// is not in the list is skipped.
QList<NetworkService> chosen(const QList<NetworkService> &services, const QSet<QString> &selected)
{
    QList<NetworkService> list;
    for (const NetworkService &service : services) {
        if (selected.contains(service.name))
            list << service;
    }
    return list;
}

AlertRequest changeQuestion(const QList<NetworkService> &chosen, bool piholeOnly)
{
    const QString target =
        piholeOnly ? QStringLiteral("127.0.0.1 only") : QStringLiteral("127.0.0.1, then 1.1.1.1");
    QStringList lines;
    for (const NetworkService &service : chosen)
        lines << QStringLiteral("• ") + service.label() + QStringLiteral(": ") + serversText(service) +
                QStringLiteral("  ->  ") + target;
    lines << QString()
          << QStringLiteral("Your old values are saved first in dns-backup.json (Application "
                            "Support/Harborly). The DNS cache is flushed. macOS will ask for your "
                            "administrator password once.");
    if (piholeOnly)
        lines << QString()
              << QStringLiteral("Pi-hole only: if Pi-hole stops, this Mac has no DNS until you "
                                "restore your old settings.");
    return AlertRequest{
        QStringLiteral("Change DNS on %1 network service(s)?").arg(chosen.size()),
        lines.join(QLatin1Char('\n')),
        AlertRequest::Style::informational,
        {QStringLiteral("Change DNS"), QStringLiteral("Cancel")},
    };
}

// The flag picks the wording only; restoreOldSettings calls the same restore either way.
AlertRequest restoreQuestion(bool backupHasEntries)
{
    return AlertRequest{
        QStringLiteral("Restore my old DNS settings?"),
        backupHasEntries
            ? QStringLiteral("The DNS servers saved before the wizard changed them will be put "
                             "back. macOS will ask for your administrator password.")
            : QStringLiteral("No saved settings were found. Network services that point at "
                             "Pi-hole will be set back to Automatic. macOS will ask for your "
                             "administrator password."),
        AlertRequest::Style::informational,
        {QStringLiteral("Restore"), QStringLiteral("Cancel")},
    };
}

// `seen` counts different names, not log rows, so it stays within 0 to 3. Both additions can
// follow the count, the read error first.
QString systemTestSentence(int seen, const std::optional<QString> &readError, bool firstIsPihole)
{
    QString sentence = QStringLiteral("%1 of %2 test lookups through the system resolver showed "
                                      "up in Pi-hole's log.")
                           .arg(seen)
                           .arg(testLookups);
    if (readError)
        sentence += QStringLiteral(" (Could not read the log: ") + *readError + QLatin1Char(')');
    if (!firstIsPihole)
        sentence += QStringLiteral(" The first DNS server macOS uses is not Pi-hole.");
    return sentence;
}

// One name is enough: 1 of 3 passes, so a log that lags behind does not fail the test. 3 of 3
// still fails when another server comes first, since macOS would then ask that one before Pi-hole.
bool systemTestPassed(int seen, bool firstIsPihole) { return seen > 0 && firstIsPihole; }

QString setAsideNote(const QString &path)
{
    return QStringLiteral("The old dns-backup.json could not be read; it is kept, unchanged, as ") +
        path + QLatin1Char('.');
}

} // namespace DnsStep

DnsArea::DnsArea(AppModel *model)
    : ModelArea(model)
{
    // The model has one signal for its whole set of keys, so each change of any key is passed on
    // as all four; a view then reads the flags again, changed or not.
    for (auto changed : {&DnsArea::loadingServicesChanged, &DnsArea::applyingChanged,
                         &DnsArea::restoringChanged, &DnsArea::testingSystemChanged})
        connect(model, &AppModel::busyChanged, this, changed);
}

bool DnsArea::loadingServices() const { return model()->busy().contains(WizardKeys::services); }

bool DnsArea::applying() const { return model()->busy().contains(WizardKeys::applydns); }

bool DnsArea::restoring() const { return model()->busy().contains(WizardKeys::restoredns); }

bool DnsArea::testingSystem() const { return model()->busy().contains(WizardKeys::system); }

Operation DnsArea::loadServices()
{
    // Unlike in applyDNS the guard is not tested: the reload that ends a change or a restore must
    // run even while another one is reading.
    const BusyGuard busy(model(), WizardKeys::services, BusyGuard::Mode::always);
    // Taken before the first wait. The model can go away during a co_await, and then no member may
    // be touched.
    const Alive alive = this->alive();
    const QList<NetworkService> list = co_await DNSConfigurator::listServices();
    if (!alive)
        co_return;
    setServices(list);
    // The ticks are read after the wait, so one changed while the list was being read still
    // counts.
    setSelectedServices(DnsStep::keptSelection(m_selectedServices, list));
}

Operation DnsArea::applyDNS()
{
    // One change of the Mac's DNS at a time: a restore under way would be undone half-way. The
    // key is held from here: a second click while the first asks would ask and prompt again.
    if (model()->busy().contains(WizardKeys::restoredns))
        co_return;
    const BusyGuard busy(model(), WizardKeys::applydns);
    if (!busy)
        co_return;
    const Alive alive = this->alive();
    // Cleared only once the key is held: a refused second click leaves the first one's message
    // alone.
    setDnsMessage(std::nullopt);
    // With "Pi-hole only", a Pi-hole that does not answer would leave the Mac without DNS.
    if (!model()->status()->answering()) {
        setDnsMessage(QStringLiteral("Pi-hole is not answering yet, so the Mac's DNS was not "
                                     "changed. Finish step 4 first."));
        co_return;
    }
    // A copy: the fresh servers read below go into the question and the backup, while the list on
    // screen stays as it is until loadServices.
    QList<NetworkService> chosen = DnsStep::chosen(m_services, m_selectedServices);
    if (chosen.isEmpty()) {
        setDnsMessage(QStringLiteral("Pick at least one network service."));
        co_return;
    }
    // Fixed before the waits. The view can flip the field while the question is open, and what is
    // applied must be what was asked.
    const bool piholeOnly = m_piholeOnly;

    // The list may be minutes old, and System Settings, a VPN or a profile may have changed the
    // servers since: the question and the backup show them as they are now.
    for (NetworkService &service : chosen) {
        const std::optional<QStringList> servers =
            co_await DNSConfigurator::readServers(service.name);
        if (!alive)
            co_return;
        // No value means the read failed, an empty list means no servers are set. Both become an
        // empty list here, so the flag has to keep them apart.
        service.servers = servers.value_or(QStringList{});
        service.serversUnknown = !servers;
    }

    const std::shared_ptr<Alerts> alerts = Seams::current().alerts;
    alerts->bringToFront();
    const int answer = co_await alerts->ask(DnsStep::changeQuestion(chosen, piholeOnly));
    // The waits above may have taken minutes, so the restore key is looked at again. Up to here
    // nothing has been written, and any answer but the first button leaves it so.
    if (!alive || answer != 0 || model()->busy().contains(WizardKeys::restoredns))
        co_return;

    std::optional<QString> aside;
    std::optional<QString> notSaved;
    try {
        // Must come before apply, which replaces the very values being saved. A returned path
        // means an unreadable older backup was set aside; the user hears of it with the outcome,
        // good or bad.
        aside = DNSConfigurator::saveBackup(chosen);
    } catch (const DNSConfigurator::BackupError &error) {
        notSaved = error.description();
    }
    if (notSaved) {
        setDnsMessage(
            QStringLiteral("The old settings could not be saved, so nothing was changed: ") +
            *notSaved);
        co_return;
    }
    const QString note = aside ? QLatin1Char(' ') + DnsStep::setAsideNote(*aside) : QString();

    QStringList names;
    for (const NetworkService &service : std::as_const(chosen))
        names << service.name;
    const std::optional<QString> failure = co_await DNSConfigurator::apply(names, piholeOnly);
    if (!alive)
        co_return;
    if (failure) {
        setDnsMessage(*failure + note);
        // Read again after a failure too, so the screen shows what the services have now and not
        // what was asked for.
        co_await loadServices();
        co_return;
    }
    setDnsMessage(QStringLiteral("DNS changed.") + note);
    co_await loadServices();
    if (!alive)
        co_return;
    co_await model()->status()->refreshStatus(false);
    if (!alive)
        co_return;
    // The applydns key is still held, so applying and testingSystem are both true during this
    // test. If a test already runs, this one returns at once.
    co_await runSystemTest();
}

Operation DnsArea::runSystemTest()
{
    const BusyGuard busy(model(), WizardKeys::system);
    if (!busy)
        co_return;
    const Alive alive = this->alive();
    // The log is read through the API further down, so the client is set up first.
    co_await model()->configureAPI();
    if (!alive)
        co_return;
    const ResolverReport report = co_await DNSConfigurator::resolverReport();
    if (!alive)
        co_return;
    setResolverReport(report);

    // Each name is made only after the last lookup has ended; the answers do not matter, only
    // that the queries pass through the Mac's resolver.
    QStringList names;
    for (int i = 0; i < DnsStep::testLookups; ++i) {
        names << SharedNames::testHostName();
        co_await DNSConfigurator::systemResolve(names.last());
        if (!alive)
            co_return;
    }

    const std::shared_ptr<Clock> clock = Seams::current().clock;
    // A set, because a name can stand in the log several times and turns up again in each later
    // read; it must count once.
    QSet<QString> seen;
    std::optional<QString> readError;
    // At most four reads with 1.5 seconds before each, so 6 seconds of pauses. It stops early once
    // all three names are seen.
    for (int read = 0; read < DnsStep::logReads && seen.size() < names.size(); ++read) {
        co_await SleepWhileAlive::onClock(model(), DnsStep::logReadPause);
        if (!alive)
            co_return;
        const PiholeResult<QList<PiholeQuery>> queries =
            co_await model()->api()->recentQueries(SharedNames::queryLogWindow);
        if (!alive)
            co_return;
        if (!queries) {
            // Names found by earlier reads still count: two seen, then a failed read, passes if
            // Pi-hole is first, with the error in the sentence.
            readError = queries.error().description();
            break;
        }
        for (const PiholeQuery &query : queries.value()) {
            if (names.contains(query.domain))
                seen.insert(query.domain);
        }
    }

    const QString sentence =
        DnsStep::systemTestSentence(int(seen.size()), readError, report.firstIsPihole);
    setSystemTestDetail(sentence);
    model()->recordOutcome(WizardKeys::system,
                           DnsStep::systemTestPassed(int(seen.size()), report.firstIsPihole),
                           sentence);
    // Only ever set here, not cleared: a later test that fails leaves a finished wizard finished.
    if (model()->wizard()->setupSucceeded())
        model()->settings()->setWizardFinished(true);
    co_await model()->status()->refreshStatus(false);
}

Operation DnsArea::restoreOldSettings()
{
    if (model()->busy().contains(WizardKeys::applydns))
        co_return;
    const Alive alive = this->alive();
    const bool saved = !DNSConfigurator::readBackup().isEmpty();
    const std::shared_ptr<Alerts> alerts = Seams::current().alerts;
    alerts->bringToFront();
    const int answer = co_await alerts->ask(DnsStep::restoreQuestion(saved));
    // The restoredns key is not held while the question is open, so a change may have begun
    // meanwhile. No wait lies between this check and the guard below, so none can slip in after
    // it.
    if (!alive || answer != 0 || model()->busy().contains(WizardKeys::applydns))
        co_return;

    const BusyGuard busy(model(), WizardKeys::restoredns, BusyGuard::Mode::always);
    const std::optional<QString> failure = co_await DNSConfigurator::restore();
    if (!alive)
        co_return;
    if (failure) {
        setDnsMessage(*failure);
        model()->setNotice(*failure);
    } else {
        const QString back = QStringLiteral("Your old DNS settings are back.");
        setDnsMessage(back);
        model()->setNotice(back);
        // The Mac no longer uses Pi-hole: the step is not tested any more.
        AppModel::OutcomeMap outcomes = model()->outcomes();
        outcomes.remove(WizardKeys::system);
        model()->setOutcomes(std::move(outcomes));
    }
    // Runs after a failed restore as well, to show the servers as they are.
    co_await loadServices();
    if (!alive)
        co_return;
    co_await model()->status()->refreshStatus(false);
}

// The name is not checked against the list: chosen() skips an unknown one, and the next reload
// drops it.
void DnsArea::setServiceSelected(const QString &name, bool selected)
{
    QSet<QString> ticks = m_selectedServices;
    if (selected)
        ticks.insert(name);
    else
        ticks.remove(name);
    setSelectedServices(std::move(ticks));
}

QString DnsArea::currentServersText(const QString &name) const
{
    for (const NetworkService &service : m_services) {
        if (service.name == name)
            return DnsStep::serversText(service);
    }
    // Empty for a name not listed, which differs from "Automatic" for a listed service without
    // servers.
    return QString();
}

// Looks at the last report, not at the services' own servers, so a change shows here only after
// the next system test.
bool DnsArea::macHasBackupServer() const
{
    return m_resolverReport &&
        m_resolverReport->defaultServers.contains(DNSConfigurator::secondServer);
}

QStringList DnsArea::selectedServicesList() const
{
    QStringList list(m_selectedServices.cbegin(), m_selectedServices.cend());
    // A QSet's order can differ from run to run; sorting keeps the list steady for the view.
    list.sort();
    return list;
}
