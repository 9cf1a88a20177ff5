#pragma once

// Just enough of a compose file for the fake `docker compose`: block mappings and lists, plain
// and quoted scalars, comments. Flow style, anchors and multi-line scalars are not read.

#include "FakeEngineState.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

struct ComposeService {
    QString key; // its name under services:
    QString containerName; // container_name, or <project>-<key>-1
    QString image;
    QString restart = QStringLiteral("no");
    QStringList ports;
    QStringList environment; // KEY=value
    QStringList envFiles; // absolute, resolved against the compose file's folder
    QStringList volumes; // source:target, named sources mapped to their real volume names
};

struct ComposeFile {
    QString project;
    QList<ComposeService> services;
};

// `path` is the compose file's absolute path; `error` says what is wrong when nothing comes back.
std::optional<ComposeFile> readComposeFile(const QString &path, QString *error);
// The same for the file's text, as if it lay at `path`.
std::optional<ComposeFile> readComposeText(const QByteArray &text, const QString &path,
                                           QString *error);

// The container `up` makes of `service`, before it is created: no id yet, status "created", the
// image as the file names it.
FakeContainer composedContainer(const ComposeFile &file, const ComposeService &service);
