#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// The one container Harborly runs, described once. The compose file and the arguments of
// `docker run` are both rendered from it, so that either way creates the same container.
struct ContainerDefinition {
    QString name;
    QString image;
    QString restartPolicy;
    QStringList ports; // "address:host port:container port/protocol", each published as is
    QList<std::pair<QString, QString>> environment; // in order
    QString envFile; // as the rendering names it: beside the compose file, or an absolute path
    QList<std::pair<QString, QString>> volumes; // named volume, mount point
};
