// The yardstick of the start-up benchmark: the smallest Qt Quick Controls window, one
// ApplicationWindow with a Label, as large as Harborly's.

#include "Report.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\n"
                    "import QtQuick.Controls\n"
                    "ApplicationWindow {\n"
                    "    width: 860; height: 620; visible: true; title: \"Minimal\"\n"
                    "    Label { anchors.centerIn: parent; text: \"Minimal window\" }\n"
                    "}\n");
    if (engine.rootObjects().isEmpty())
        return 1;
    StartupReport::watch(qobject_cast<QQuickWindow *>(engine.rootObjects().first()),
                         app.arguments(), 1000);
    return app.exec();
}
