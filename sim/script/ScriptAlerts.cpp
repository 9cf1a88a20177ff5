#include "ScriptAlerts.h"

QCoro::Task<int> ScriptAlerts::ask(AlertRequest request)
{
    co_return co_await m_desktop.ask(std::move(request));
}

QCoro::Task<std::optional<QString>> ScriptAlerts::openPanel(FilePanelRequest request)
{
    co_return co_await m_desktop.openPanel(std::move(request));
}

QCoro::Task<std::optional<QString>> ScriptAlerts::savePanel(FilePanelRequest request)
{
    co_return co_await m_desktop.savePanel(std::move(request));
}
