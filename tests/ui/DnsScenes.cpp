#include "DnsScenes.h"

namespace DnsScenes {

QString step(const QString &screen)
{
    return QStringLiteral(R"(
Item {
    id: root
    required property AppModel model
    property bool shown: true
    implicitHeight: loader.item ? loader.item.implicitHeight : 0
    Loader {
        id: loader
        anchors.fill: parent
        active: root.shown
        sourceComponent: Component { %1 { model: root.model } }
    }
}
)")
        .arg(screen);
}

} // namespace DnsScenes
