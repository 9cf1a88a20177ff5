#pragma once

// dnsmasq answering on one loopback address, port 53, of a private network namespace: from its
// own records only (nothing is forwarded), every query logged. Ended by pid and waited for when
// the object goes.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

class LoopbackDns {
public:
    // `records` are dnsmasq options without their dashes, such as "address=/#/192.0.2.1".
    LoopbackDns(QString address, QStringList records);
    ~LoopbackDns() { stop(); }
    LoopbackDns(const LoopbackDns &) = delete;
    LoopbackDns &operator=(const LoopbackDns &) = delete;

    // Empty once it answers on TCP <address>:53, else why it does not.
    QString start();
    void stop();

    const QString &address() const { return m_address; }
    pid_t pid() const { return m_pid; }
    QString logPath() const;
    // The name of every query it was sent, oldest first, lower case.
    QStringList queries() const;

private:
    QString m_address;
    QStringList m_records;
    QTemporaryDir m_dir;
    pid_t m_pid = -1;
};
