#include "model/Settings.h"

#include "api/ReleaseService.h"
#include "model/AppModel.h"
#include "platform/Seams.h"

#include <optional>

namespace {

const QString webPortKey = QStringLiteral("webPort");
const QString pinnedTagKey = QStringLiteral("pinnedTag");
const QString autostartColimaKey = QStringLiteral("autostartColima");
const QString wizardFinishedKey = QStringLiteral("wizardFinished");
const QString browserReadAllowedKey = QStringLiteral("browserReadAllowed");

// A bool written in one run comes back from QSettings as the string "true" or "false" in the
// next; anything else is not a boolean.
std::optional<bool> storedBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    return std::nullopt;
}

int storedWebPort(const QVariant &value)
{
    bool ok = false;
    const int port = value.toInt(&ok);
    if (!ok || port < SettingsArea::lowestWebPort || port > SettingsArea::highestWebPort)
        return SettingsArea::defaultWebPort;
    return port;
}

} // namespace

SettingsArea::SettingsArea(AppModel *model)
    : ModelArea(model)
    , m_defaults(Seams::current().settings)
{
    m_webPort = storedWebPort(m_defaults->value(webPortKey));
    // The tag goes into the compose file: anything but a version number (a line break would add
    // lines of its own) reads as the default.
    const QString tag = m_defaults->value(pinnedTagKey).toString();
    m_pinnedTag = ReleaseService::isReleaseTag(tag) ? tag : defaultPinnedTag;
    m_autostartColima = storedBool(m_defaults->value(autostartColimaKey)).value_or(true);
    m_wizardFinished = storedBool(m_defaults->value(wizardFinishedKey)).value_or(false);
    m_browserReadAllowed = storedBool(m_defaults->value(browserReadAllowedKey)).value_or(false);
    m_launchAtLogin = Seams::current().loginItem->isEnabled();
}

QVariantList SettingsArea::webPortsList()
{
    QVariantList ports;
    for (int port = lowestWebPort; port <= highestWebPort; ++port)
        ports << port;
    return ports;
}

void SettingsArea::persist(const QString &key, const QVariant &value)
{
    m_defaults->setValue(key, value);
}

void SettingsArea::setWebPort(int port)
{
    if (port < 0 || port > 65535)
        return;
    // Stored as given otherwise: the range is checked when the next start reads it back.
    persist(webPortKey, port);
    assignField(this, m_webPort, port, &SettingsArea::webPortChanged);
}

void SettingsArea::setPinnedTag(QString tag)
{
    persist(pinnedTagKey, tag);
    assignField(this, m_pinnedTag, std::move(tag), &SettingsArea::pinnedTagChanged);
}

void SettingsArea::setAutostartColima(bool on)
{
    persist(autostartColimaKey, on);
    assignField(this, m_autostartColima, on, &SettingsArea::autostartColimaChanged);
}

void SettingsArea::setWizardFinished(bool finished)
{
    persist(wizardFinishedKey, finished);
    assignField(this, m_wizardFinished, finished, &SettingsArea::wizardFinishedChanged);
}

void SettingsArea::setBrowserReadAllowed(bool allowed)
{
    persist(browserReadAllowedKey, allowed);
    assignField(this, m_browserReadAllowed, allowed, &SettingsArea::browserReadAllowedChanged);
}

void SettingsArea::setLaunchAtLogin(bool on)
{
    LoginItem &item = *Seams::current().loginItem;
    if (!(on ? item.enable() : item.disable()))
        model()->setNotice(QStringLiteral("Could not change launch at login: ") + item.lastError());
    // The real state, also after a failure.
    refreshLaunchAtLogin();
}

void SettingsArea::refreshLaunchAtLogin()
{
    assignField(this, m_launchAtLogin, Seams::current().loginItem->isEnabled(),
                &SettingsArea::launchAtLoginChanged);
}

QVariant SettingsArea::stored(const QString &key) const { return m_defaults->value(key); }
