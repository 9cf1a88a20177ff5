// A TCP-only port forwarder, as Colima's ssh forwarder is: it carries DNS over TCP to the
// container and lets UDP fall on the floor.

#include "Tools.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

namespace FakeTools {

int relay(const QStringList &args)
{
    if (args.size() != 4) {
        std::fputs("usage: harborly_fakeengine relay address port target target-port\n", stderr);
        return 2;
    }
    int argc = 1;
    char name[] = "harborly_fakeengine-relay";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const QHostAddress target(args[2]);
    const quint16 targetPort = quint16(args[3].toUInt());
    QTcpServer server;
    if (!server.listen(QHostAddress(args[0]), quint16(args[1].toUInt()))) {
        std::fprintf(stderr, "relay: cannot listen on %s:%s: %s\n", qPrintable(args[0]),
                     qPrintable(args[1]), qPrintable(server.errorString()));
        return 1;
    }
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *client = server.nextPendingConnection()) {
            auto *upstream = new QTcpSocket(client);
            auto pass = [](QTcpSocket *from, QTcpSocket *to) {
                QObject::connect(from, &QTcpSocket::readyRead, to,
                                 [from, to] { to->write(from->readAll()); });
            };
            pass(client, upstream);
            pass(upstream, client);
            QObject::connect(upstream, &QTcpSocket::disconnected, client,
                             &QTcpSocket::disconnectFromHost);
            QObject::connect(upstream, &QTcpSocket::errorOccurred, client,
                             &QTcpSocket::disconnectFromHost);
            QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            upstream->connectToHost(target, targetPort);
            // What the client sent before the upstream connection stood is written once it does.
            QObject::connect(upstream, &QTcpSocket::connected, client,
                             [client, upstream] { upstream->write(client->readAll()); });
        }
    });
    return app.exec();
}

} // namespace FakeTools
