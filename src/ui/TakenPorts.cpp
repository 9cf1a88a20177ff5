#include "TakenPorts.h"
#include "model/Settings.h"

#include "diagnostics/PortChecker.h"
#include "model/SystemChecks.h"

#include <algorithm>

void TakenPorts::setModel(AppModel *model)
{
    if (m_model == model)
        return;
    if (m_model) {
        disconnect(m_model, nullptr, this, nullptr);
        disconnect(m_model->checks(), nullptr, this, nullptr);
    }
    m_model = model;
    if (m_model) {
        connect(m_model->checks(), &ChecksArea::portReportsChanged, this, &TakenPorts::update);
        connect(m_model->settings(), &SettingsArea::webPortChanged, this, &TakenPorts::update);
    }
    emit modelChanged();
    update();
}

void TakenPorts::update()
{
    QList<PortReport> taken;
    if (m_model)
        for (const PortReport &report : m_model->checks()->portReports())
            if (report.probe == PortProbe::inUse)
                taken << report;
    const bool web = std::any_of(taken.cbegin(), taken.cend(),
                                 [](const PortReport &r) { return r.id == QLatin1String("web"); });
    const bool dns =
        std::any_of(taken.cbegin(), taken.cend(), [](const PortReport &r) { return r.port == 53; });
    QList<int> free =
        web ? PortChecker::freeWebPorts(m_model->settings()->webPort()) : QList<int>{};
    if (taken == m_reports && web == m_webTaken && dns == m_dnsTaken && free == m_freeWebPorts)
        return;
    m_reports = std::move(taken);
    m_webTaken = web;
    m_dnsTaken = dns;
    m_freeWebPorts = std::move(free);
    emit changed();
}
