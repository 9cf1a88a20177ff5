#include "FakeEngineState.h"

#include "ToolOverrides.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString shellQuote(QString word)
{
    word.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + word + QLatin1Char('\'');
}

QStringList strings(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &v : value.toArray())
        out << v.toString();
    return out;
}

QJsonArray processesJson(const QList<FakeProcess> &list)
{
    QJsonArray out;
    for (const FakeProcess &p : list)
        out.append(QJsonObject{
            {"role", p.role}, {"pid", double(p.pid)}, {"startTime", double(p.startTime)}});
    return out;
}

QList<FakeProcess> processesFrom(const QJsonValue &value)
{
    QList<FakeProcess> out;
    for (const QJsonValue &v : value.toArray()) {
        const QJsonObject o = v.toObject();
        out << FakeProcess{o["role"].toString(), qint64(o["pid"].toDouble()),
                           qint64(o["startTime"].toDouble())};
    }
    return out;
}

QJsonObject scenarioJson(const FakeEngineScenario &s)
{
    return {
        {"engineHangs", s.engineHangs},
        {"noCompose", s.noCompose},
        {"offline", s.offline},
        {"unknownTags", QJsonArray::fromStringList(s.unknownTags)},
        {"oldColima", s.oldColima},
        {"tcpOnlyForwarding", s.tcpOnlyForwarding},
        {"colimaStartFails", s.colimaStartFails},
        {"brewAsRoot", s.brewAsRoot},
        {"brewNotWritable", s.brewNotWritable},
        {"serviceBootstrapFails", s.serviceBootstrapFails},
        {"serviceStaysDown", s.serviceStaysDown},
        {"serviceDelaySeconds", s.serviceDelaySeconds},
        {"healthyAfterSeconds", s.healthyAfterSeconds},
        {"unhealthy", s.unhealthy},
        {"timeScale", s.timeScale},
        {"upstreamsReachable", s.upstreamsReachable},
        {"pullLimit", s.pullLimit},
    };
}

FakeEngineScenario scenarioFrom(const QJsonObject &o)
{
    FakeEngineScenario s;
    s.engineHangs = o["engineHangs"].toBool(s.engineHangs);
    s.noCompose = o["noCompose"].toBool(s.noCompose);
    s.offline = o["offline"].toBool(s.offline);
    s.unknownTags = strings(o["unknownTags"]);
    s.oldColima = o["oldColima"].toBool(s.oldColima);
    s.tcpOnlyForwarding = o["tcpOnlyForwarding"].toBool(s.tcpOnlyForwarding);
    s.colimaStartFails = o["colimaStartFails"].toBool(s.colimaStartFails);
    s.brewAsRoot = o["brewAsRoot"].toBool(s.brewAsRoot);
    s.brewNotWritable = o["brewNotWritable"].toBool(s.brewNotWritable);
    s.serviceBootstrapFails = o["serviceBootstrapFails"].toBool(s.serviceBootstrapFails);
    s.serviceStaysDown = o["serviceStaysDown"].toBool(s.serviceStaysDown);
    s.serviceDelaySeconds = o["serviceDelaySeconds"].toDouble(s.serviceDelaySeconds);
    s.healthyAfterSeconds = o["healthyAfterSeconds"].toDouble(s.healthyAfterSeconds);
    s.unhealthy = o["unhealthy"].toBool(s.unhealthy);
    s.timeScale = o["timeScale"].toDouble(s.timeScale);
    s.upstreamsReachable = o["upstreamsReachable"].toBool(s.upstreamsReachable);
    s.pullLimit = o["pullLimit"].toBool(s.pullLimit);
    return s;
}

QJsonObject containerJson(const FakeContainer &c)
{
    return {
        {"id", c.id},
        {"name", c.name},
        {"image", c.image},
        {"project", c.project},
        {"restart", c.restart},
        {"ports", QJsonArray::fromStringList(c.ports)},
        {"environment", QJsonArray::fromStringList(c.environment)},
        {"envFile", c.envFile},
        {"volumes", QJsonArray::fromStringList(c.volumes)},
        {"status", c.status},
        {"everStarted", c.everStarted},
        {"startedAt", double(c.startedAt)},
        {"processes", processesJson(c.processes)},
    };
}

FakeContainer containerFrom(const QJsonObject &o)
{
    FakeContainer c;
    c.id = o["id"].toString();
    c.name = o["name"].toString();
    c.image = o["image"].toString();
    c.project = o["project"].toString();
    c.restart = o["restart"].toString();
    c.ports = strings(o["ports"]);
    c.environment = strings(o["environment"]);
    c.envFile = o["envFile"].toString();
    c.volumes = strings(o["volumes"]);
    c.status = o["status"].toString(c.status);
    c.everStarted = o["everStarted"].toBool();
    c.startedAt = qint64(o["startedAt"].toDouble());
    c.processes = processesFrom(o["processes"]);
    return c;
}

} // namespace

QByteArray FakeEngineState::toJson() const
{
    QJsonObject root{
        {"brewPrefix", brewPrefix},
        {"installed", installed},
        {"engine", engine},
        {"engineUpAt", double(engineUpAt)},
        {"forwarder", forwarder},
        {"service", service},
        {"images", QJsonArray::fromStringList(images)},
        {"volumes", QJsonArray::fromStringList(volumes)},
        {"container", container ? QJsonValue(containerJson(*container)) : QJsonValue()},
        {"unreaped", processesJson(unreaped)},
        {"scenario", scenarioJson(scenario)},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

FakeEngineState FakeEngineState::fromJson(const QByteArray &json)
{
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    FakeEngineState s;
    s.brewPrefix = root["brewPrefix"].toString(s.brewPrefix);
    s.installed = root["installed"].toBool();
    s.engine = root["engine"].toString(s.engine);
    s.engineUpAt = qint64(root["engineUpAt"].toDouble());
    s.forwarder = root["forwarder"].toString(s.forwarder);
    s.service = root["service"].toBool();
    s.images = strings(root["images"]);
    s.volumes = strings(root["volumes"]);
    if (root["container"].isObject())
        s.container = containerFrom(root["container"].toObject());
    s.unreaped = processesFrom(root["unreaped"]);
    s.scenario = scenarioFrom(root["scenario"].toObject());
    return s;
}

LockedEngineState::LockedEngineState(const QString &statePath)
    : m_path(statePath)
{
    m_lock = ::open(QFile::encodeName(statePath + QStringLiteral(".lock")).constData(),
                    O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lock >= 0) {
        while (::flock(m_lock, LOCK_EX) != 0 && errno == EINTR) { }
    }
    QFile file(statePath);
    if (file.open(QIODevice::ReadOnly))
        state = FakeEngineState::fromJson(file.readAll());
}

LockedEngineState::~LockedEngineState()
{
    if (m_lock >= 0)
        ::close(m_lock); // releases the lock
}

bool LockedEngineState::save()
{
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(state.toJson());
    return file.commit();
}

namespace FakeEnginePaths {

QString runtimeDir(const QString &statePath)
{
    return QFileInfo(statePath).absolutePath() + QStringLiteral("/engine");
}
QString containerDir(const QString &statePath)
{
    return runtimeDir(statePath) + QStringLiteral("/container");
}
QString volumeDir(const QString &statePath, const QString &volume)
{
    return runtimeDir(statePath) + QStringLiteral("/volumes/") + volume;
}
QString queryLog(const QString &statePath, const FakeContainer &container)
{
    for (const QString &volume : container.volumes) {
        const qsizetype colon = volume.indexOf(QLatin1Char(':'));
        if (volume.mid(colon + 1) == QLatin1String("/etc/pihole"))
            return volumeDir(statePath, volume.left(colon)) + QStringLiteral("/dnsmasq.log");
    }
    return containerDir(statePath) + QStringLiteral("/dnsmasq.log");
}
QString containerLog(const QString &statePath)
{
    return containerDir(statePath) + QStringLiteral("/container.log");
}
QString callLog(const QString &statePath)
{
    return runtimeDir(statePath) + QStringLiteral("/calls.jsonl");
}

bool writeTool(const QString &sandbox, const QString &macPath, const QString &helper,
               const QString &tool, const QString &statePath)
{
    const QString path = sandbox + macPath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The sandbox's PATH holds only macOS folders: the helper is named by its absolute path.
    file.write((QStringLiteral("#!/bin/sh\n") + ToolOverrides::hook(sandbox, tool) +
                QStringLiteral("exec %1 %2 %3 %4 \"$@\"\n")
                    .arg(shellQuote(helper), tool, shellQuote(statePath), shellQuote(sandbox)))
                   .toUtf8());
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                               QFileDevice::ExeGroup | QFileDevice::ReadOther |
                               QFileDevice::ExeOther);
}

} // namespace FakeEnginePaths

QStringList FakeContainer::namedVolumes() const
{
    QStringList named;
    for (const QString &volume : volumes) {
        const QString source = volume.section(QLatin1Char(':'), 0, 0);
        if (!source.startsWith(QLatin1Char('/')))
            named << source;
    }
    return named;
}
