#include "RealTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

void linkRealTool(const FakeRoot &fake, const QString &macPath, const QString &target)
{
    const QString link = fake.path(macPath);
    QDir().mkpath(QFileInfo(link).absolutePath());
    QFile::remove(link);
    QVERIFY2(QFile::link(target, link), qPrintable(link + QStringLiteral(" -> ") + target));
}

std::optional<QString> missingDnsTools(bool needsDig)
{
    if (needsDig && !QFileInfo(QStringLiteral("/usr/bin/dig")).isExecutable())
        return QStringLiteral("no /usr/bin/dig (Debian package bind9-dnsutils)");
    if (!QFileInfo(QStringLiteral("/usr/sbin/dnsmasq")).isExecutable())
        return QStringLiteral("no /usr/sbin/dnsmasq (Debian package dnsmasq-base)");
    return std::nullopt;
}
