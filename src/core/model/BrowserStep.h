#pragma once

#include "diagnostics/BrowserTypes.h"
#include "model/ModelArea.h"
#include "model/Operation.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// The rules and texts of the browser step, pure. BrowserArea below checks and tests with them.
namespace BrowserStep {

// From opening the page until the test gives up, and between two reads of the log.
inline constexpr std::chrono::seconds testDeadline{20};
inline constexpr std::chrono::seconds logReadPause{2};

// Public resolvers whose secure DNS Chrome, Edge and Brave switch to by themselves in automatic
// mode when the Mac lists them.
const QStringList &upgradableServers();
// The first of `macServers` that a browser in automatic mode would upgrade to; absent for none.
std::optional<QString> upgradableServer(const QStringList &macServers);
// The scanned browsers, with one sentence more for each Chromium browser in automatic mode (set
// so, or never set, which is the same) while the Mac lists such a server.
QList<BrowserInfo> withAutomaticUpgrade(QList<BrowserInfo> browsers, const QStringList &macServers);

// How the screen explains the live test: an example of the names it makes, and its deadline.
QString explanation();

QString openedSentence(const QString &host);
// `logError` is the last failed read's description when no read of the log succeeded.
QString testSentence(const QString &host, bool found, const std::optional<QString> &logError);

} // namespace BrowserStep

// The browser step: each browser's own secure DNS, read only with the user's consent, and the
// live test through the default browser.
class BrowserArea : public ModelArea {
    Q_OBJECT
    Q_PROPERTY(QList<BrowserInfo> browsers READ browsers NOTIFY browsersChanged)
    Q_PROPERTY(QString browserTestDetail READ browserTestDetail NOTIFY browserTestDetailChanged)
    Q_PROPERTY(QString browserTestExplanation READ browserTestExplanation CONSTANT)
    // The live test runs.
    Q_PROPERTY(bool testingBrowser READ testingBrowser NOTIFY testingBrowserChanged)

public:
    explicit BrowserArea(AppModel *model);

    // The three moments that read the browsers' settings, and only with consent: consent given
    // (it is stored), the screen shown while nothing was read yet, "check again".
    Q_INVOKABLE Operation allowBrowserCheck();
    Q_INVOKABLE Operation browserStepShown();
    Q_INVOKABLE Operation checkBrowsersAgain();
    // Opens a made-up name in the default browser and looks for it in Pi-hole's log.
    Q_INVOKABLE Operation runBrowserTest();
    // Opens the settings page of the scanned browser with this id (System Settings for Safari).
    Q_INVOKABLE Operation openBrowserSettings(QString id);
    // What the live test opens, with a made-up example name, and how long it looks.
    static QString browserTestExplanation();
    bool testingBrowser() const;

    HARBORLY_FIELD(QList<BrowserInfo>, browsers, setBrowsers)
    HARBORLY_FIELD(QString, browserTestDetail, setBrowserTestDetail)

signals:
    void browsersChanged();
    void browserTestDetailChanged();
    void testingBrowserChanged();

private:
    QCoro::Task<> scanBrowsers();

    QList<BrowserInfo> m_browsers;
    QString m_browserTestDetail;
};
