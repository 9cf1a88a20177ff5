#pragma once

#include "container/ContainerState.h"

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

// The rules of the status display. The model's status operations (refreshStatus, the poll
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
