#include "PiholeScenes.h"

namespace PiholeScenes {

namespace {
QString visited(const QString &screen)
{
    return QStringLiteral(R"(
Item {
    id: root
    required property AppModel model
    property bool shown: true
    implicitHeight: screen.item ? screen.item.implicitHeight : 0
    Loader {
        id: screen
        anchors.fill: parent
        active: root.shown
        sourceComponent: Component { %1 { model: root.model } }
    }
}
)")
        .arg(screen);
}
} // namespace

QString piholeScreen() { return visited(QStringLiteral("PiholeStepView")); }

QString blockingScreen() { return visited(QStringLiteral("BlockingStepView")); }

} // namespace PiholeScenes
