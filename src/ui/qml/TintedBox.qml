import QtQuick
import QtQuick.Layouts
import Harborly

// A rounded box, lightly shaded with a colour, holding a column of items.
Rectangle {
    id: box

    property color tint: palette.windowText
    property real shade: Theme.boxShade
    default property alias content: column.data
    property alias spacing: column.spacing

    Layout.fillWidth: true
    implicitWidth: column.implicitWidth + 2 * column.anchors.margins
    implicitHeight: column.implicitHeight + 2 * column.anchors.margins
    radius: 8
    color: Theme.tint(tint, shade)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8
    }
}
