#pragma once

// The default browser of tests and the simulated Mac, as the workspace seam: it records every
// address it is asked to open and knows which applications are installed. The two kinds differ
// only in how they look up the host; neither fetches a page.

#include "platform/Seams.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

// The addresses the system resolver (getaddrinfo) finds for `host`, as text, in its order; empty
// when it finds none. Blocks for as long as the resolver takes.
QStringList systemLookup(const QString &host);

class SimulatedBrowser : public Workspace {
public:
    bool open(const QUrl &address) override;
    bool isInstalled(const QString &bundleId) const override
    {
        return installed.contains(bundleId);
    }

    QList<QUrl> opened;
    QSet<QString> installed; // bundle identifiers

protected:
    virtual void lookUp(const QString &host) = 0;
};

// Looks the host up through the system resolver on a pool thread, as a browser without secure
// DNS does: open() returns at once.
class ResolvingBrowser final : public SimulatedBrowser {
public:
    struct Visit {
        QString host;
        QStringList addresses; // what it resolved to; empty when it did not
    };
    // Every lookup started so far, oldest first, once each has ended.
    QCoro::Task<QList<Visit>> visits() const;

private:
    void lookUp(const QString &host) override;
    QList<QFuture<Visit>> m_lookups;
};

// Sends its lookups over its own secure DNS: the system resolver never sees them.
class SecureDnsBrowser final : public SimulatedBrowser {
private:
    void lookUp(const QString &) override { }
};
