#pragma once

// What the ports panel shows of the model's port reports: the taken ones, and the free
// fallback ports for the admin page when its port is among them. Finding free ports binds ten
// sockets, so it runs here when the reports or the web port change, never in a binding.

#include "diagnostics/PortTypes.h"
#include "model/AppModel.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

class TakenPorts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppModel *model READ model WRITE setModel NOTIFY modelChanged)
    // The reports whose probe is inUse, in the model's order.
    Q_PROPERTY(QList<PortReport> reports READ reports NOTIFY changed)
    Q_PROPERTY(bool webTaken READ webTaken NOTIFY changed)
    Q_PROPERTY(bool dnsTaken READ dnsTaken NOTIFY changed)
    // Empty unless webTaken.
    Q_PROPERTY(QList<int> freeWebPorts READ freeWebPorts NOTIFY changed)

public:
    using QObject::QObject;

    AppModel *model() const { return m_model; }
    void setModel(AppModel *model);
    QList<PortReport> reports() const { return m_reports; }
    bool webTaken() const { return m_webTaken; }
    bool dnsTaken() const { return m_dnsTaken; }
    QList<int> freeWebPorts() const { return m_freeWebPorts; }

signals:
    void modelChanged();
    void changed();

private:
    void update();

    QPointer<AppModel> m_model;
    QList<PortReport> m_reports;
    bool m_webTaken = false;
    bool m_dnsTaken = false;
    QList<int> m_freeWebPorts;
};
