#pragma once

#include "MenuBarItem.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqml.h>

// The menu-bar item's dot colours for the views, so that the dashboard's dot is the same.
class StatusDot : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE static QColor color(StatusTypes::MenuIcon icon) { return MenuBarItem::color(icon); }
};
