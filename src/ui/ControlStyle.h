#pragma once

// Which Qt Quick Controls style draws the controls, for the few places that make up for one.

#include <QObject>
#include <QQuickStyle>
#include <QtQml/qqml.h>

class ControlStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool fusion READ fusion CONSTANT)

public:
    using QObject::QObject;
    static bool fusion() { return QQuickStyle::name() == QLatin1String("Fusion"); }
};
