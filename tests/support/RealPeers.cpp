#include "RealPeers.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

LocalDnsServer::LocalDnsServer()
    : m_dns(QStringLiteral("127.0.0.1"),
            {QStringLiteral("address=/doubleclick.net/0.0.0.0"),
             QStringLiteral("address=/blocked-nx.test/"),
             QStringLiteral("cname=alias.example.com,www.example.com"),
             QStringLiteral("host-record=www.example.com,") + QLatin1String(address),
             QStringLiteral("host-record=example.com,") + QLatin1String(address)})
{ }

void linkRealTool(const FakeRoot &fake, const QString &macPath, const QString &target)
{
    const QString link = fake.path(macPath);
    QDir().mkpath(QFileInfo(link).absolutePath());
    QFile::remove(link);
    QVERIFY2(QFile::link(target, link), qPrintable(link + QStringLiteral(" -> ") + target));
}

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

std::optional<QString> missingDnsTools(bool needsDig)
{
    if (needsDig && !QFileInfo(QStringLiteral("/usr/bin/dig")).isExecutable())
        return QStringLiteral("no /usr/bin/dig (Debian package bind9-dnsutils)");
    if (!QFileInfo(QStringLiteral("/usr/sbin/dnsmasq")).isExecutable())
        return QStringLiteral("no /usr/sbin/dnsmasq (Debian package dnsmasq-base)");
    return std::nullopt;
}
