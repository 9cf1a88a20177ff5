#include "RealPeers.h"
#include "TestMain.h"

#include <QByteArray>
#include <QDirIterator>
#include <QFile>

LocalDnsServer::LocalDnsServer()
    : m_dns(QStringLiteral("127.0.0.1"),
            {QStringLiteral("address=/doubleclick.net/0.0.0.0"),
             QStringLiteral("address=/blocked-nx.test/"),
             QStringLiteral("cname=alias.example.com,www.example.com"),
             QStringLiteral("host-record=www.example.com,") + QLatin1String(address),
             QStringLiteral("host-record=example.com,") + QLatin1String(address)})
{ }

QStringList commandLinesWith(const QString &secret)
{
    QStringList found;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        QFile file(it.next() + QStringLiteral("/cmdline"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray line = file.readAll();
        if (line.contains(secret.toUtf8()))
            found << QString::fromUtf8(line.replace('\0', ' '));
    }
    return found;
}

QString enterPrivateNetwork(int argc, char **argv) { return PrivateNetwork::enter(argc, argv); }
