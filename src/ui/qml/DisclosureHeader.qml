import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// The title line of a section that opens and closes: an arrow and a text. The owner keeps
// whether it is open and flips it on toggleRequested(); one that is not collapsible stays open.
AbstractButton {
    id: header

    property bool expanded: false
    property bool collapsible: true

    signal toggleRequested()

    focusPolicy: collapsible ? Qt.StrongFocus : Qt.NoFocus
    hoverEnabled: collapsible
    padding: 2
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.checkable: collapsible
    Accessible.checked: expanded
    onClicked: if (collapsible) toggleRequested()
    Keys.onReturnPressed: if (collapsible) toggleRequested()
    Keys.onEnterPressed: if (collapsible) toggleRequested()

    contentItem: RowLayout {
        spacing: 6

        Canvas {
            id: arrow
            readonly property color ink: Theme.secondary(header.palette)
            Layout.preferredWidth: 10
            Layout.preferredHeight: 10
            rotation: header.expanded ? 90 : 0
            onInkChanged: requestPaint()
            onPaint: {
                const g = getContext("2d")
                g.reset()
                g.fillStyle = ink
                g.beginPath()
                g.moveTo(2, 1)
                g.lineTo(9, 5)
                g.lineTo(2, 9)
                g.closePath()
                g.fill()
            }
        }

        Label {
            Layout.fillWidth: true
            text: header.text
            wrapMode: Text.Wrap
        }
    }

    background: Rectangle {
        radius: 4
        color: "transparent"
        border.width: header.visualFocus ? 2 : 0
        border.color: header.palette.highlight
    }
}
