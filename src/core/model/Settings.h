#pragma once

#include "model/ModelArea.h"

#include <QString>
#include <QVariant>

#include <memory>

class SettingsStore;

// The five persisted settings (every set writes the store at once), the admin page's ports and
// whether Harborly opens at login.
class SettingsArea : public ModelArea {
    Q_OBJECT
    Q_PROPERTY(int webPort READ webPort WRITE setWebPort NOTIFY webPortChanged)
    Q_PROPERTY(QString pinnedTag READ pinnedTag WRITE setPinnedTag NOTIFY pinnedTagChanged)
    Q_PROPERTY(bool autostartColima READ autostartColima WRITE setAutostartColima NOTIFY
                   autostartColimaChanged)
    Q_PROPERTY(bool browserReadAllowed READ browserReadAllowed WRITE setBrowserReadAllowed NOTIFY
                   browserReadAllowedChanged)
    Q_PROPERTY(QVariantList webPorts READ webPortsList CONSTANT)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)

public:
    // Reads the stored settings and the login item.
    explicit SettingsArea(AppModel *model);

    static constexpr int defaultWebPort = 8080;
    static constexpr int lowestWebPort = 8080;
    static constexpr int highestWebPort = 8090;
    // The admin page's ports, lowest first: what the settings' picker offers.
    static QVariantList webPortsList();
    static inline const QString defaultPinnedTag = QStringLiteral("2026.09.0");

    int webPort() const { return m_webPort; }
    // A value that is no TCP port at all (below 0 or above 65535) is ignored.
    void setWebPort(int port);
    QString pinnedTag() const { return m_pinnedTag; }
    void setPinnedTag(QString tag);
    bool autostartColima() const { return m_autostartColima; }
    void setAutostartColima(bool on);
    bool wizardFinished() const { return m_wizardFinished; }
    void setWizardFinished(bool finished);
    bool browserReadAllowed() const { return m_browserReadAllowed; }
    void setBrowserReadAllowed(bool allowed);

    bool launchAtLogin() const { return m_launchAtLogin; } // written by setLaunchAtLogin
    // Registers or unregisters Harborly as a login item; launchAtLogin then shows the real state.
    Q_INVOKABLE void setLaunchAtLogin(bool on);
    // Reads the login item's state again: System Settings can change it while Harborly runs.
    void refreshLaunchAtLogin();

    // A value another area keeps across runs under a key of its own (the update under way);
    // invalid when absent.
    QVariant stored(const QString &key) const;
    void store(const QString &key, const QVariant &value) { persist(key, value); }

signals:
    void webPortChanged();
    void pinnedTagChanged();
    void autostartColimaChanged();
    void wizardFinishedChanged();
    void browserReadAllowedChanged();
    void launchAtLoginChanged();

private:
    void persist(const QString &key, const QVariant &value);

    std::shared_ptr<SettingsStore> m_defaults;
    int m_webPort = defaultWebPort;
    QString m_pinnedTag = defaultPinnedTag;
    bool m_autostartColima = true;
    bool m_wizardFinished = false;
    bool m_browserReadAllowed = false;
    bool m_launchAtLogin = false;
};
