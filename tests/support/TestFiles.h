#pragma once

#include <QByteArray>
#include <QString>

// Writes `content` to path, making the folders above it; a file that cannot be written fails
// the running test, naming it.
void writeFile(const QString &path, const QByteArray &content);
