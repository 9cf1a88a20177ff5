#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

class QLocalSocket;

// One Harborly per user and home folder: a second start (`open -n`, or the program run by hand)
// asks the first to come forward and ends, instead of a second Harborly saving over the first's
// files. The two meet on a local socket in the support folder.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject *parent = nullptr);

    // True when no other Harborly of this home runs: this one then answers later starts. False
    // when another runs; it has been asked to show its window.
    bool claim();

    // Where the socket is: in the support folder, or, when that path is too long for a socket,
    // named after it in the temporary folder (the user's own on a Mac).
    static QString serverName();

signals:
    // A later start asked for the window.
    void activationRequested();

private:
    void read(QLocalSocket *peer);

    QLocalServer m_server;
};
