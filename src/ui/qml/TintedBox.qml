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
    // Between the edge and the column.
    property real margins: 10

    Layout.fillWidth: true
    implicitWidth: column.implicitWidth + 2 * margins
    implicitHeight: column.implicitHeight + 2 * margins
    radius: 8
    color: Theme.tint(tint, shade)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: box.margins
        spacing: 8
    }
}
