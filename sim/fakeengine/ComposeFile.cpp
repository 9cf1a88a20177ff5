#include "ComposeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

QString unquote(QString value)
{
    value = value.trimmed();
    if (value.size() >= 2 &&
        ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) ||
         (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))))
        return value.mid(1, value.size() - 2);
    // An unquoted scalar ends at " #".
    if (const qsizetype hash = value.indexOf(QStringLiteral(" #")); hash >= 0)
        value = value.left(hash).trimmed();
    return value;
}

// Every scalar and list item, keyed by its path ("services/pihole/image"); list items under
// their list's path in order.
struct Tree {
    QHash<QString, QString> scalars;
    QHash<QString, QStringList> lists;
    QHash<QString, QStringList> children; // the mapping keys under a path, in order
};

std::optional<Tree> parse(const QByteArray &text, QString *error)
{
    Tree tree;
    QList<std::pair<int, QString>> stack; // indentation and key of each open mapping
    int number = 0;
    for (const QByteArray &raw : text.split('\n')) {
        ++number;
        const QString line = QString::fromUtf8(raw).remove(QLatin1Char('\r'));
        const QString body = line.trimmed();
        if (body.isEmpty() || body.startsWith(QLatin1Char('#')))
            continue;
        if (line.contains(QLatin1Char('\t'))) {
            *error = QStringLiteral("yaml: line %1: found character that cannot start any token")
                         .arg(number);
            return std::nullopt;
        }
        const int indent = int(line.indexOf(body.at(0)));
        while (!stack.isEmpty() && stack.last().first >= indent)
            stack.removeLast();
        QStringList keys;
        for (const auto &entry : stack)
            keys << entry.second;
        const QString path = keys.join(QLatin1Char('/'));
        if (body.startsWith(QLatin1String("- ")) || body == QLatin1String("-")) {
            tree.lists[path] << unquote(body.mid(1));
            continue;
        }
        const qsizetype colon = body.indexOf(QLatin1Char(':'));
        if (colon <= 0) {
            *error = QStringLiteral("yaml: line %1: could not find expected ':'").arg(number);
            return std::nullopt;
        }
        const QString key = unquote(body.left(colon));
        const QString value = body.mid(colon + 1);
        tree.children[path] << key;
        const QString full = path.isEmpty() ? key : path + QLatin1Char('/') + key;
        if (value.trimmed().isEmpty())
            stack << std::pair{indent, key};
        else
            tree.scalars[full] = unquote(value);
    }
    return tree;
}

} // namespace

std::optional<ComposeFile> readComposeFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("open %1: no such file or directory").arg(path);
        return std::nullopt;
    }
    return readComposeText(file.readAll(), path, error);
}

std::optional<ComposeFile> readComposeText(const QByteArray &text, const QString &path,
                                           QString *error)
{
    const auto tree = parse(text, error);
    if (!tree)
        return std::nullopt;
    const QDir folder = QFileInfo(path).absoluteDir();

    ComposeFile compose;
    compose.project = tree->scalars.value(QStringLiteral("name"), folder.dirName().toLower());
    auto realVolume = [&](const QString &key) {
        const QString declared = QStringLiteral("volumes/") + key;
        if (!tree->children.value(QStringLiteral("volumes")).contains(key) &&
            !tree->scalars.contains(declared))
            return QString();
        return tree->scalars.value(declared + QStringLiteral("/name"),
                                   compose.project + QLatin1Char('_') + key);
    };
    for (const QString &key : tree->children.value(QStringLiteral("services"))) {
        const QString base = QStringLiteral("services/") + key + QLatin1Char('/');
        ComposeService s;
        s.key = key;
        s.containerName =
            tree->scalars.value(base + QStringLiteral("container_name"),
                                compose.project + QLatin1Char('-') + key + QStringLiteral("-1"));
        s.image = tree->scalars.value(base + QStringLiteral("image"));
        s.restart = tree->scalars.value(base + QStringLiteral("restart"), s.restart);
        s.ports = tree->lists.value(base + QStringLiteral("ports"));
        s.environment = tree->lists.value(base + QStringLiteral("environment"));
        for (const QString &name : tree->children.value(base + QStringLiteral("environment")))
            s.environment << name + QLatin1Char('=') +
                    tree->scalars.value(base + QStringLiteral("environment/") + name);
        QStringList envFiles = tree->lists.value(base + QStringLiteral("env_file"));
        if (tree->scalars.contains(base + QStringLiteral("env_file")))
            envFiles << tree->scalars.value(base + QStringLiteral("env_file"));
        for (const QString &envFile : envFiles)
            s.envFiles << QDir::cleanPath(folder.absoluteFilePath(envFile));
        for (const QString &volume : tree->lists.value(base + QStringLiteral("volumes"))) {
            const qsizetype colon = volume.indexOf(QLatin1Char(':'));
            const QString source = volume.left(colon);
            if (source.startsWith(QLatin1Char('/')) || source.startsWith(QLatin1Char('.'))) {
                s.volumes << volume;
                continue;
            }
            const QString real = realVolume(source);
            if (real.isEmpty()) {
                *error = QStringLiteral("service \"%1\" refers to undefined volume %2: invalid "
                                        "compose project")
                             .arg(key, source);
                return std::nullopt;
            }
            s.volumes << real + volume.mid(colon);
        }
        if (s.image.isEmpty()) {
            *error = QStringLiteral("service %1 has neither an image nor a build context "
                                    "specified: invalid compose project")
                         .arg(key);
            return std::nullopt;
        }
        compose.services << s;
    }
    if (compose.services.isEmpty()) {
        *error = QStringLiteral("no service selected");
        return std::nullopt;
    }
    return compose;
}

FakeContainer composedContainer(const ComposeFile &file, const ComposeService &service)
{
    FakeContainer c;
    c.name = service.containerName;
    c.image = service.image;
    c.project = file.project;
    c.restart = service.restart;
    c.ports = service.ports;
    c.environment = service.environment;
    c.envFile = service.envFiles.value(0);
    c.volumes = service.volumes;
    return c;
}
