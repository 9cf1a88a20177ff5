#include "platform/NetworkWatch.h"

#include <QNetworkInformation>

void QtNetworkWatch::start()
{
    if (m_started)
        return;
    m_started = true;
    if (!QNetworkInformation::loadDefaultBackend())
        return;
    const QNetworkInformation *info = QNetworkInformation::instance();
    connect(info, &QNetworkInformation::reachabilityChanged, this, &NetworkWatch::changed);
    connect(info, &QNetworkInformation::transportMediumChanged, this, &NetworkWatch::changed);
    connect(info, &QNetworkInformation::isBehindCaptivePortalChanged, this, &NetworkWatch::changed);
}
