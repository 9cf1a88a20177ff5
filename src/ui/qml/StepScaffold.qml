import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// The frame of a wizard step screen: title, subtitle and the screen's own items, one under the
// other, in an area that scrolls vertically. Items declared inside go under the subtitle, 14
// apart; give wrapping ones Layout.fillWidth.
Item {
    id: scaffold

    property string title
    property string subtitle
    default property alias content: stack.data

    implicitWidth: stack.implicitWidth + 2 * stack.x
    implicitHeight: stack.implicitHeight + 2 * stack.y

    ScrollArea {
        id: flick
        anchors.fill: parent
        body: stack

        ColumnLayout {
            id: stack
            x: 20
            y: 20
            width: flick.width - 2 * x
            spacing: 14

            Label {
                Layout.fillWidth: true
                text: scaffold.title
                font: Theme.title2
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
            }

            Label {
                Layout.fillWidth: true
                visible: scaffold.subtitle !== ""
                text: scaffold.subtitle
                color: Theme.secondary(palette)
                wrapMode: Text.Wrap
            }
        }
    }
}
