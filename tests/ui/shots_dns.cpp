// The DNS and browser screens in their main states, on a real model over the fake Mac: the list
// the screen loads itself, then the model's fields as the change, the tests and the scan leave
// them.

#include "DnsScenes.h"
#include "FakeMac.h"
#include "Shots.h"
#include "TestSeams.h"
#include "diagnostics/BrowserInspector.h"
#include "model/AppModel.h"
#include "model/BrowserStep.h"
#include "model/DnsStep.h"
#include "model/Settings.h"
#include "model/WizardRules.h"

#include <QDir>
#include <QFile>

#include <functional>

namespace {

// The testing, passed and failed Safari texts share this name, so the three pictures read as one
// run. Here it is only text inside those sentences.
const QString testHost = QStringLiteral("hb-4f09c2.example.com");
// The failed case uses this twice, as the server in the resolver report and inside the
// explanation, so the two cannot disagree.
const QString router = QStringLiteral("192.168.1.1");

// Replaces the file at path. QFile does not create missing folders when it opens a file, so the
// parent path is made first; the browser files lie several folders deep in a new home. If the open
// fails, nothing is written and the caller is not told.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

// The switches slide to their new place.
void saveSettled(Shots &shots, const QString &name, UiScene &view)
{
    shots.still(name, view);
    shots.save(name, view);
}

// One picture of the DNS screen. Either function may be null, and the loop then skips it: mac
// edits the fake system's state before the model exists, and after edits the model's fields.
struct Case {
    QString name;
    std::function<void(FakeMacState &)> mac; // before the screen loads the list
    std::function<void(AppModel &)> after; // once it has
};

// Each case gets its own seams, fake Mac, model and view, so no state passes from one picture to
// the next. The loop sets the fake state, builds the model and the view, waits for the load,
// applies the case's own fields and then saves.
void dnsShots(Shots &shots)
{
    const auto changed = [](FakeMacState &s) {
        s.find("Wi-Fi")->servers = {QStringLiteral("127.0.0.1"), QStringLiteral("1.1.1.1")};
    };
    // The first two cases both clear the service list. Only the busy key tells them apart: with
    // services busy the empty list is still being read, without it there is nothing to list.
    const QList<Case> cases{
        {QStringLiteral("dns-reading"), [](FakeMacState &s) { s.services.clear(); },
         [](AppModel &m) { m.setBusy({WizardKeys::services}); }},
        {QStringLiteral("dns-none"), [](FakeMacState &s) { s.services.clear(); }, nullptr},
        {QStringLiteral("dns-before"),
         [](FakeMacState &s) {
             // As with Wi-Fi above, the service must exist in typical() under this exact name.
             s.find("Thunderbolt Bridge")->servers = {QStringLiteral("192.168.2.1")};
         },
         nullptr},
        {QStringLiteral("dns-pihole-only-cancelled"), nullptr,
         [](AppModel &m) {
             // The fake Mac is left as typical() gives it, because a cancelled prompt changes no
             // servers; only the switch and the message differ from a plain load.
             m.dns()->setPiholeOnly(true);
             m.dns()->setDnsMessage(
                 QStringLiteral("You cancelled the administrator prompt. Nothing was changed."));
         }},
        {QStringLiteral("dns-testing"), changed,
         [](AppModel &m) {
             m.dns()->setDnsMessage(QStringLiteral("DNS changed."));
             // Two keys are busy at once, so the picture has the message of a finished change
             // while the test is still under way.
             m.setBusy({WizardKeys::applydns, WizardKeys::system});
         }},
        {QStringLiteral("dns-passed"), changed,
         [](AppModel &m) {
             // One string feeds both the test detail and the recorded outcome, so the two texts
             // stay equal.
             const QString sentence = QStringLiteral(
                 "3 of 3 test lookups through the system resolver showed up in Pi-hole's log.");
             m.dns()->setDnsMessage(QStringLiteral("DNS changed."));
             m.dns()->setSystemTestDetail(sentence);
             m.recordOutcome(WizardKeys::system, true, sentence);
             // The values are the servers in order, whether the first is Pi-hole, and the
             // explanations, none here. The servers repeat what the changed function put on Wi-Fi;
             // keep both in step.
             m.dns()->setResolverReport(ResolverReport{
                 {QStringLiteral("127.0.0.1"), QStringLiteral("1.1.1.1")}, true, {}});
         }},
        {QStringLiteral("dns-failed"), nullptr,
         [](AppModel &m) {
             const QString sentence = QStringLiteral(
                 "0 of 3 test lookups through the system resolver showed up in Pi-hole's log. "
                 "(Could "
                 "not read the log: Pi-hole did not answer on 127.0.0.1.) The first DNS server "
                 "macOS uses is not Pi-hole.");
             m.dns()->setSystemTestDetail(sentence);
             m.recordOutcome(WizardKeys::system, false, sentence);
             // The first server is the router, so the flag is false and one explanation is given,
             // built from the same constant.
             m.dns()->setResolverReport(ResolverReport{
                 {router},
                 false,
                 {QStringLiteral("The first DNS server macOS uses is ") + router +
                  QStringLiteral(", not Pi-hole (127.0.0.1). A VPN, a configuration profile or "
                                 "the router (IPv6 DNS) may be overriding it.")}});
         }},
    };
    for (const Case &c : cases) {
        // Locals are destroyed in reverse order: the view goes before the model it points to, and
        // the model before the fake Mac and the seams. Keep the declarations in this order.
        TestSeams seams;
        FakeMac mac(seams.fake);
        FakeMacState state = FakeMac::typical();
        if (c.mac)
            c.mac(state);
        mac.setState(state);
        AppModel model;
        UiScene view(DnsScenes::step(QStringLiteral("DNSStepView")),
                     {{"model", QVariant::fromValue(&model)}}, QSize(screenWidth, 620));
        // The load has to end before the case's fields go in. In dns-reading the after function
        // sets a busy key that nothing here clears, so with the two steps swapped this condition
        // would not come true.
        shots.wait(c.name, [&] { return model.busy().isEmpty(); });
        if (c.after)
            c.after(model);
        saveSettled(shots, c.name, view);
    }
}

// Unlike dnsShots, this prepares the model completely, with consent, scan and test text, before
// the view is made, so there is no load to wait for.
void browserShots(Shots &shots)
{
    const QString support = QStringLiteral("/Library/Application Support/");
    struct Browsers {
        QString name;
        QStringList installed; // bundle identifiers; empty: no consent yet
        std::function<void(AppModel &)> after;
    };
    // Four of these five have a settings file written below; Safari has none.
    const QStringList all{"com.apple.Safari", "com.google.Chrome", "com.microsoft.edgemac",
                          "com.brave.Browser", "org.mozilla.firefox"};
    // The id "none" belongs to no browser. It makes the list non-empty, so consent is given and
    // the scan runs, but none of the five browsers is marked as installed.
    const QList<Browsers> cases{
        {QStringLiteral("browser-consent"), {}, nullptr},
        {QStringLiteral("browser-boxes"), all, nullptr},
        {QStringLiteral("browser-none"), {QStringLiteral("none")}, nullptr},
        {QStringLiteral("browser-safari-testing"),
         {QStringLiteral("com.apple.Safari")},
         [](AppModel &m) {
             m.setBusy({WizardKeys::browser});
             m.browser()->setBrowserTestDetail(
                 QStringLiteral("Opened ") + testHost +
                 QStringLiteral(" in your default browser. An error page there "
                                "is expected: the name does not exist. Looking "
                                "in Pi-hole's log..."));
         }},
        {QStringLiteral("browser-safari-passed"),
         {QStringLiteral("com.apple.Safari")},
         [](AppModel &m) {
             m.browser()->setBrowserTestDetail(
                 testHost +
                 QStringLiteral(" appeared in Pi-hole's query log, so your "
                                "default browser uses Pi-hole. (The browser's "
                                "error page was expected.)"));
         }},
        {QStringLiteral("browser-safari-failed"),
         {QStringLiteral("com.apple.Safari")},
         [](AppModel &m) {
             m.browser()->setBrowserTestDetail(
                 testHost +
                 QStringLiteral(" did not show up in Pi-hole's log within 20 "
                                "seconds. Your default browser may be using "
                                "its own secure DNS, a VPN or a proxy."));
         }},
    };
    for (const Browsers &c : cases) {
        TestSeams seams;
        FakeMac mac(seams.fake);
        const QString home = seams.homePath();
        // The files are written for every case, so cases differ only in the installed ids and the
        // after function. They give the scan four different inputs: Chrome with secure mode and a
        // resolver template, Edge with automatic mode, Brave with an empty object, and Firefox
        // with a preference line instead of JSON.
        writeFile(
            home + support + "Google/Chrome/Local State",
            R"({"dns_over_https":{"mode":"secure","templates":"https://dns.google/dns-query{?dns}"}})");
        writeFile(home + support + "Microsoft Edge/Local State",
                  R"({"dns_over_https":{"mode":"automatic"}})");
        writeFile(home + support + "BraveSoftware/Brave-Browser/Local State", "{}");
        writeFile(home + support + "Firefox/Profiles/x.default-release/prefs.js",
                  "user_pref(\"network.trr.mode\", 5);\n");
        // The ids go in before the model is built and the scan runs, so neither starts from a
        // half-filled set.
        for (const QString &id : c.installed)
            seams.workspace->installed.insert(id);
        AppModel model;
        // With no ids, as in browser-consent, both the permission and the scan are left out, and
        // the model keeps its initial browser state.
        if (!c.installed.isEmpty()) {
            model.settings()->setBrowserReadAllowed(true);
            model.browser()->setBrowsers(BrowserInspector::scan(home));
        }
        if (c.after)
            c.after(model);
        UiScene view(DnsScenes::step(QStringLiteral("BrowserStepView")),
                     {{"model", QVariant::fromValue(&model)}}, QSize(screenWidth, 620));
        saveSettled(shots, c.name, view);
    }
}

} // namespace

// Both groups write through the same Shots object; the dns- and browser- prefixes keep their
// picture names apart.
void dnsScreenShots(Shots &shots)
{
    dnsShots(shots);
    browserShots(shots);
}
