#pragma once

// The system clipboard for QML, which has no plain-text clipboard of its own.

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

class Clipboard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Replaces what the clipboard holds with `text` as plain text; an empty text leaves it
    // empty rather than keeping what was there before.
    Q_INVOKABLE static void setText(const QString &text);
    Q_INVOKABLE static QString text();
};
