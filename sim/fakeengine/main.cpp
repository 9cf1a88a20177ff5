// harborly_fakeengine: the fake container engine's tools in one executable, called by small
// sandbox scripts as
//   harborly_fakeengine <brew|colima|docker> <state file> <sandbox folder> <the tool's arguments>
// and by the engine itself as `harborly_fakeengine relay <address> <port> <target> <port>`.

#include "Tools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

namespace {

void record(const QString &statePath, const QString &tool, const QStringList &args)
{
    QDir().mkpath(FakeEnginePaths::runtimeDir(statePath));
    QFile file(FakeEnginePaths::callLog(statePath));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    // One write, so that calls running side by side never mix their lines.
    file.write(QJsonDocument(QJsonArray::fromStringList(QStringList{tool} + args))
                   .toJson(QJsonDocument::Compact) +
               '\n');
}

} // namespace

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.value(0) == QLatin1String("relay"))
        return FakeTools::relay(args.mid(1));
    if (args.size() < 3) {
        std::fputs("usage: harborly_fakeengine tool state-file sandbox [arguments]\n", stderr);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const QString tool = args.takeFirst();
    Context context;
    context.statePath = args.takeFirst();
    context.sandbox = args.takeFirst();
    context.helper = QCoreApplication::applicationFilePath();
    record(context.statePath, tool, args);

    Out r;
    if (tool == QLatin1String("brew"))
        r = FakeTools::brew(context, args);
    else if (tool == QLatin1String("colima"))
        r = FakeTools::colima(context, args);
    else if (tool == QLatin1String("docker"))
        r = FakeTools::docker(context, args);
    else
        r = Out{{}, "harborly_fakeengine: unknown tool\n", 2};
    std::fwrite(r.out.constData(), 1, size_t(r.out.size()), stdout);
    std::fwrite(r.err.constData(), 1, size_t(r.err.size()), stderr);
    return r.status;
}
