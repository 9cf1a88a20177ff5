/*
 * Finds out whether the browsers on this Mac send their lookups past Pi-hole, by reading their
 * settings and by a live test. The BrowserStep functions work on their arguments alone and return
 * lists and sentences, while BrowserArea does the waiting and publishes the results as properties.
 * A scan goes from the inspector through withAutomaticUpgrade into the browser list. The live test
 * opens a made-up name, polls Pi-hole's query log for it and records the outcome under its wizard
 * key.
 */
#include "model/BrowserStep.h"

#include "api/PiholeAPI.h"
#include "commands/SleepWhileAlive.h"
#include "diagnostics/BrowserInspector.h"
#include "dns/DNSConfigurator.h"
#include "model/AppModel.h"
#include "model/BusyGuard.h"
#include "model/Settings.h"
#include "model/SharedNames.h"
#include "model/WizardRules.h"
#include "platform/Seams.h"

#include <QDir>
#include <QHostAddress>

namespace BrowserStep {

const QStringList &upgradableServers()
{
    // Built at the first call and kept, so the returned reference stays valid. upgradableServer
    // parses the entries as addresses: a host name added here would match nothing.
    static const QStringList servers{
        QStringLiteral("1.1.1.1"),
        QStringLiteral("1.0.0.1"),
        QStringLiteral("2606:4700:4700::1111"),
        QStringLiteral("2606:4700:4700::1001"),
        QStringLiteral("8.8.8.8"),
        QStringLiteral("8.8.4.4"),
        QStringLiteral("2001:4860:4860::8888"),
        QStringLiteral("2001:4860:4860::8844"),
        QStringLiteral("9.9.9.9"),
        QStringLiteral("149.112.112.112"),
        QStringLiteral("2620:fe::fe"),
        QStringLiteral("2620:fe::9"),
    };
    return servers;
}

std::optional<QString> upgradableServer(const QStringList &macServers)
{
    for (const QString &server : macServers) {
        // As addresses, so that any spelling of an IPv6 address (or one with a zone) counts.
        const QHostAddress listed(server);
        // Text that does not parse as an address gives a null one and cannot match.
        if (listed.isNull())
            continue;
        for (const QString &known : upgradableServers()) {
            if (listed.isEqual(QHostAddress(known)))
                return server;
        }
    }
    return std::nullopt;
}

QList<BrowserInfo> withAutomaticUpgrade(QList<BrowserInfo> browsers, const QStringList &macServers)
{
    const std::optional<QString> server = upgradableServer(macServers);
    if (!server)
        return browsers;
    // Works on the by-value copy, so the caller's list stays as scanned. The sentence is appended
    // to `detail`: passing in a list that already went through here would add it twice.
    for (BrowserInfo &browser : browsers) {
        if (BrowserInspector::automaticSecureDns(browser))
            browser.detail += QStringLiteral(" This Mac lists ") + *server +
                QStringLiteral(" as a DNS server, and the browser knows its secure DNS, so in "
                               "automatic mode it may send every lookup there and never ask "
                               "Pi-hole: choose 'Pi-hole only' in step 6, or switch the "
                               "browser's secure DNS off.");
    }
    return browsers;
}

QString explanation()
{
    const QString example =
        SharedNames::testHostPrefix + QStringLiteral("1a2b3c.") + SharedNames::normalName;
    // arg() binds to the last literal alone, so a percent sign in the example name is never taken
    // for a placeholder. With the present deadline it reads "up to 20 seconds".
    return QStringLiteral("This opens a made-up name like ") + example +
        QStringLiteral(" in your default browser. An error page is expected: the name does not "
                       "exist. The test only looks for the name in Pi-hole's query log for up to "
                       "%1 seconds.")
            .arg(testDeadline.count());
}

QString openedSentence(const QString &host)
{
    return QStringLiteral("Opened ") + host +
        QStringLiteral(" in your default browser. An error page there is expected: the name does "
                       "not exist. Looking in Pi-hole's log...");
}

QString testSentence(const QString &host, bool found, const std::optional<QString> &logError)
{
    // A hit settles it, whatever reads failed before. Only without one does the error matter, and
    // the browser is suspected last.
    if (found)
        return host +
            QStringLiteral(" appeared in Pi-hole's query log, so your default browser uses "
                           "Pi-hole. (The browser's error page was expected.)");
    // Without a single read the browser cannot be blamed.
    if (logError)
        return QStringLiteral("Pi-hole's query log could not be read, so this test cannot tell "
                              "whether your default browser uses Pi-hole: ") +
            *logError;
    return host +
        QStringLiteral(" did not show up in Pi-hole's log within %1 seconds. Your "
                       "default browser may be using its own secure DNS, a VPN or a "
                       "proxy.")
            .arg(testDeadline.count());
}

} // namespace BrowserStep

BrowserArea::BrowserArea(AppModel *model)
    : ModelArea(model)
{
    // testingBrowser is computed from the model's busy keys and has no field of its own, so its
    // signal also fires when another operation's key changes.
    connect(model, &AppModel::busyChanged, this, &BrowserArea::testingBrowserChanged);
}

bool BrowserArea::testingBrowser() const { return model()->busy().contains(WizardKeys::browser); }

Operation BrowserArea::allowBrowserCheck()
{
    // Stored before the scan: scanBrowsers does not look at the consent itself, so whoever calls
    // it has to make sure of it first.
    model()->settings()->setBrowserReadAllowed(true);
    co_await scanBrowsers();
}

Operation BrowserArea::browserStepShown()
{
    // An empty list counts as not read yet, so a scan that found no browser is repeated the next
    // time the screen is shown.
    if (!model()->settings()->browserReadAllowed() || !m_browsers.isEmpty())
        co_return;
    co_await scanBrowsers();
}

Operation BrowserArea::checkBrowsersAgain()
{
    // Only the consent lets anything be read.
    if (!model()->settings()->browserReadAllowed())
        co_return;
    co_await scanBrowsers();
}

QCoro::Task<> BrowserArea::scanBrowsers()
{
    const Alive alive = this->alive();
    const QList<BrowserInfo> scanned = BrowserInspector::scan(QDir::homePath());
    // A list not read yet would read as "no browser" for as long as the resolver takes: the
    // boxes come at once, the sentence on automatic mode with the servers. A list already shown
    // stays until then, so that its sentence does not blink.
    if (m_browsers.isEmpty())
        setBrowsers(scanned);
    // The servers macOS uses decide what a browser in automatic mode does.
    const ResolverReport report = co_await DNSConfigurator::resolverReport();
    // The object may have been destroyed during the wait; from here on its members can be used
    // only if it is still there.
    if (!alive)
        co_return;
    // Starts from the fresh scan and not from m_browsers, which may already carry the added
    // sentence from an earlier run.
    setBrowsers(BrowserStep::withAutomaticUpgrade(scanned, report.defaultServers));
}

Operation BrowserArea::runBrowserTest()
{
    // Lives in the coroutine frame, so the key is held across every co_await and released on each
    // early return. A second start while the test runs ends at the check below and changes
    // nothing.
    const BusyGuard busy(model(), WizardKeys::browser);
    if (!busy)
        co_return;
    const Alive alive = this->alive();
    co_await model()->configureAPI();
    if (!alive)
        co_return;

    const QString host = SharedNames::testHostName();
    QUrl address;
    address.setScheme(QStringLiteral("http"));
    address.setHost(host);
    address.setPath(QStringLiteral("/"));
    if (!address.isValid())
        co_return;
    setBrowserTestDetail(BrowserStep::openedSentence(host));
    Seams::current().workspace->open(address);

    // In the application's time, which tests speed up.
    const std::shared_ptr<Clock> clock = Seams::current().clock;
    // Counted from the opening of the page, so a slow configureAPI takes nothing from the test's
    // time.
    const QDateTime deadline =
        clock->now().addMSecs(clock->realSpan(BrowserStep::testDeadline).count());
    bool found = false;
    bool logRead = false;
    std::optional<QString> lastError;
    // The deadline is looked at only between rounds, so a round begun just before it still
    // finishes. With a 20 s deadline, 2 s pauses and instant reads, rounds start at 0, 2, ... 18
    // s: ten reads at most.
    while (!found && clock->now() < deadline) {
        // The pause comes first, to give the browser time to ask for the name before the log is
        // read.
        co_await SleepWhileAlive::onClock(model(), BrowserStep::logReadPause);
        if (!alive)
            co_return;
        const PiholeResult<QList<PiholeQuery>> queries =
            co_await model()->api()->recentQueries(SharedNames::queryLogWindow);
        if (!alive)
            co_return;
        // One failed read does not end the test: the error is kept and the next round tries again.
        if (!queries) {
            lastError = queries.error().description();
            continue;
        }
        logRead = true;
        found = std::any_of(queries.value().cbegin(), queries.value().cend(),
                            [&](const PiholeQuery &query) { return query.domain == host; });
    }

    // One good read is enough to drop the error: nine failures and one log without the name still
    // give the "did not show up" sentence.
    const QString sentence =
        BrowserStep::testSentence(host, found, logRead ? std::nullopt : lastError);
    setBrowserTestDetail(sentence);
    model()->recordOutcome(WizardKeys::browser, found, sentence);
}

// `id` is taken by value because a coroutine may outlive the caller's string. An id that is not in
// the last scan opens nothing.
Operation BrowserArea::openBrowserSettings(QString id)
{
    for (const BrowserInfo &browser : std::as_const(m_browsers)) {
        if (browser.id == id) {
            co_await BrowserInspector::openSettings(browser);
            co_return;
        }
    }
}

QString BrowserArea::browserTestExplanation() { return BrowserStep::explanation(); }
