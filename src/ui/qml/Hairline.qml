import QtQuick
import QtQuick.Layouts
import Harborly

// A hairline between the parts of a window or of a screen; across unless `vertical`.
Rectangle {
    property bool vertical: false

    Layout.fillWidth: !vertical
    Layout.fillHeight: vertical
    implicitWidth: 1
    implicitHeight: 1
    color: Theme.tint(palette.windowText, 0.18)
    Accessible.ignored: true
}
