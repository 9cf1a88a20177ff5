import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// A read-only log pane that scrolls to its end whenever `count` changes, and only then.
Rectangle {
    id: pane

    property string text
    // Changes whenever new lines arrive.
    property real count: 0

    Layout.fillWidth: true
    color: palette.base
    Accessible.role: Accessible.Pane
    Accessible.name: "Log"

    onCountChanged: Qt.callLater(toEnd)
    Component.onCompleted: Qt.callLater(toEnd)

    function toEnd() { flick.contentY = Math.max(0, flick.contentHeight - flick.height) }
    function scrollBy(dy) {
        flick.contentY = Math.max(0, Math.min(flick.contentY + dy,
                                              flick.contentHeight - flick.height))
    }

    FontMetrics {
        id: metrics
        font: Theme.log
    }

    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: log.implicitHeight + 2 * log.y
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            id: bar
            policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        TextEdit {
            id: log
            x: 6
            y: 6
            // Room for the scroll bar at all times, so that it never changes the wrapping.
            width: flick.width - 2 * x - bar.width
            text: pane.text
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            activeFocusOnTab: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font: Theme.log
            color: palette.text
            selectionColor: palette.highlight
            selectedTextColor: palette.highlightedText
            Accessible.role: Accessible.EditableText
            Accessible.name: "Log"
            Accessible.readOnly: true

            Keys.onPressed: event => {
                const line = metrics.lineSpacing
                if (event.modifiers & Qt.ShiftModifier)
                    return
                switch (event.key) {
                case Qt.Key_PageUp: pane.scrollBy(-flick.height); break
                case Qt.Key_PageDown: pane.scrollBy(flick.height); break
                case Qt.Key_Up: pane.scrollBy(-line); break
                case Qt.Key_Down: pane.scrollBy(line); break
                case Qt.Key_Home: flick.contentY = 0; break
                case Qt.Key_End: pane.toEnd(); break
                default: return
                }
                event.accepted = true
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.width: log.activeFocus ? 2 : 0
        border.color: palette.highlight
    }
}
