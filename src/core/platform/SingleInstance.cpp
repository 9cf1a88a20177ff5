#include "platform/SingleInstance.h"

#include "commands/Files.h"
#include "commands/Tools.h"
#include "platform/Platform.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>

#include <chrono>

namespace {

const QByteArray showRequest = QByteArrayLiteral("show\n");

// macOS's limit for a socket's path, counted in bytes with its final zero (Linux allows 108).
const qsizetype socketPathLimit = 104;

// Longer than a lock left behind is honoured: a start never decides without it.
constexpr std::chrono::milliseconds decideWait =
    std::chrono::milliseconds(Files::briefLockStale) + std::chrono::seconds(2);
// The first Harborly accepts in the kernel, even while its window is busy: this is only reached
// when its queue of connections is full.
constexpr int connectWaitMs = 5000;

// Sends the request to whoever listens on `name`; false when nobody does.
bool askToShow(const QString &name)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(connectWaitMs))
        return false;
    socket.write(showRequest);
    socket.waitForBytesWritten(connectWaitMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(connectWaitMs);
    return true;
}

} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server.nextPendingConnection()) {
            peer->setParent(this);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] { read(peer); });
            // What came with the end is still to be read.
            connect(peer, &QLocalSocket::disconnected, this, [this, peer] {
                read(peer);
                peer->deleteLater();
            });
        }
    });
}

QString SingleInstance::serverName()
{
    const QString inSupport = AppPaths::supportDir() + QStringLiteral("/instance.socket");
    if (QFile::encodeName(inSupport).size() < socketPathLimit)
        return inSupport;
    const QByteArray home = QCryptographicHash::hash(QFile::encodeName(AppPaths::supportDir()),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(16);
    return QLatin1String(Platform::bundleIdentifier) + QLatin1Char('.') + QString::fromLatin1(home);
}

bool SingleInstance::claim()
{
    // Held while deciding: two Harborlys starting at once would each find nobody and both listen.
    QLockFile deciding(AppPaths::supportDir() + QStringLiteral("/instance.lock"));
    if (const std::optional<QString> why = Files::lockBriefly(deciding, decideWait))
        qWarning("Harborly: deciding without the start lock: %s", qPrintable(*why));
    const QString name = serverName();
    if (askToShow(name))
        return false;
    // Nobody answered: a socket still there was left by a Harborly that crashed.
    QLocalServer::removeServer(name);
    if (!m_server.listen(name))
        qWarning("Harborly: a later start will not find this one: %s",
                 qPrintable(m_server.errorString()));
    return true;
}

void SingleInstance::read(QLocalSocket *peer)
{
    // At most the request and its line's end (readLine counts a final zero).
    while (peer->canReadLine()) {
        if (peer->readLine(showRequest.size() + 1) == showRequest)
            emit activationRequested();
    }
    // Not a Harborly: requests are one short line.
    if (peer->bytesAvailable() > showRequest.size())
        peer->abort();
}
