#pragma once

#include <QStringList>

// The 27 arguments of the plain `docker run` for tag 2026.09.0 and web port 8085, spelled out
// once as the tests expect them, not built by the code under test.
inline QStringList expectedRunArguments(const QString &timeZone, const QString &envFile)
{
    return {"run",
            "-d",
            "--name",
            "pihole",
            "--restart",
            "unless-stopped",
            "-p",
            "127.0.0.1:53:53/tcp",
            "-p",
            "127.0.0.1:53:53/udp",
            "-p",
            "127.0.0.1:8085:80/tcp",
            "-e",
            "TZ=" + timeZone,
            "-e",
            "FTLCONF_dns_upstreams=1.1.1.1",
            "-e",
            "FTLCONF_dns_listeningMode=ALL",
            "-e",
            "FTLCONF_misc_etc_dnsmasq_d=true",
            "--env-file",
            envFile,
            "-v",
            "pihole_etc:/etc/pihole",
            "-v",
            "pihole_dnsmasq:/etc/dnsmasq.d",
            "pihole/pihole:2026.09.0"};
}
