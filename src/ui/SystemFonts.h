#pragma once

// The platform's own fonts where QML has no name for them.

#include <QFont>
#include <QFontDatabase>
#include <QObject>
#include <QtQml/qqml.h>

class SystemFonts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QFont fixed READ fixed CONSTANT)

public:
    using QObject::QObject;
    static QFont fixed() { return QFontDatabase::systemFont(QFontDatabase::FixedFont); }
};
