#pragma once

#include "container/ContainerState.h"
#include "model/ModelArea.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace StatusTypes {
Q_NAMESPACE
// The menu-bar dot: green, orange, red, grey, grey.
enum class MenuIcon { protecting, notUsed, notAnswering, inactive, checking };
Q_ENUM_NS(MenuIcon)
} // namespace StatusTypes

using StatusTypes::MenuIcon;

// The rules of the status display. The status area's operations (refreshStatus, the poll
// loop, the re-check on a network change) live in Status.cpp.
namespace StatusRules {

// Between the end of one status refresh and the start of the next.
inline constexpr std::chrono::seconds pollPeriod{15};

MenuIcon menuIcon(bool statusChecked, bool answering, bool usedByMac);
QString statusLine(MenuIcon icon, const ContainerState &state);
// This Mac's DNS points at a Pi-hole that does not answer.
bool dnsDead(bool statusChecked, bool answering, bool usedByMac);
// dnsDead, and the user has not closed the warning.
bool deadDNSBanner(bool statusChecked, bool answering, bool usedByMac, bool dismissed);
// http://127.0.0.1:<webPort>/admin; absent when that is no valid address.
std::optional<QUrl> dashboardURL(int webPort);

} // namespace StatusRules

// What the model knows of Pi-hole and of this Mac's DNS right now, kept current by a poll loop
// and a re-check on every network change; the menu-bar item and the dashboard show it.
class StatusArea : public ModelArea {
    Q_OBJECT
    Q_PROPERTY(ContainerState containerState READ containerState NOTIFY containerStateChanged)
    Q_PROPERTY(bool answering READ answering NOTIFY answeringChanged)
    // The one field here that a view sets: the dead-DNS banner's "Hide".
    Q_PROPERTY(bool bannerDismissed READ bannerDismissed WRITE setBannerDismissed NOTIFY
                   bannerDismissedChanged)
    // See StatusRules.
    Q_PROPERTY(StatusTypes::MenuIcon icon READ icon NOTIFY statusChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusChanged)
    Q_PROPERTY(bool showDeadDNSBanner READ showDeadDNSBanner NOTIFY statusChanged)

public:
    explicit StatusArea(AppModel *model);

    // Container state, DNS answer and whether this Mac uses Pi-hole, then (when asked, answering
    // and a password is known) the statistics. Returns at once while another refresh runs; a
    // network change meanwhile gets one more pass before it ends.
    QCoro::Task<> refreshStatus(bool includeStats);
    // Starts the poll loop and the re-check on network changes; the model's start-up calls it once.
    void startMonitoring();

    MenuIcon icon() const;
    QString statusLine() const;
    bool showDeadDNSBanner() const;
    std::optional<QUrl> dashboardURL() const;
    Q_INVOKABLE void openDashboard();

    HARBORLY_FIELD(ContainerState, containerState, setContainerState)
    HARBORLY_FIELD(bool, answering, setAnswering)
    HARBORLY_FIELD(bool, usedByMac, setUsedByMac)
    HARBORLY_FIELD(bool, statusChecked, setStatusChecked)
    HARBORLY_FIELD(bool, bannerDismissed, setBannerDismissed)

    // Not observed by any screen: guards the status refresh against overlap.
    bool refreshing() const { return m_refreshing; }
    void setRefreshing(bool on) { m_refreshing = on; }

signals:
    void containerStateChanged();
    void answeringChanged();
    void usedByMacChanged();
    void statusCheckedChanged();
    void bannerDismissedChanged();
    // Any input of icon, statusLine or showDeadDNSBanner changed.
    void statusChanged();
    // A status refresh has ended (not one that returned at once).
    void statusRefreshed();
    // The model's web port changed.
    void dashboardURLChanged();

private:
    void networkChanged();
    QCoro::Task<> statusPass(bool includeStats);

    ContainerState m_containerState = ContainerState::dockerDown();
    bool m_answering = false;
    bool m_usedByMac = false;
    bool m_statusChecked = false;
    bool m_bannerDismissed = false;
    bool m_refreshing = false;
    QCoro::Task<> m_pollTask;
    // A network change came during a refresh: it runs once more before it ends.
    bool m_refreshAgain = false;
};
