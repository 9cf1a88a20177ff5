import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// A read-only log pane that scrolls to its end whenever `count` changes, and only then. Only the
// lines in sight are laid out and drawn, and a text that goes on from the last one changes only
// the lines that came and went, so that a pane following a fast log stays smooth.
Rectangle {
    id: pane

    property string text
    // Changes whenever new lines arrive.
    property real count: 0

    Layout.fillWidth: true
    color: palette.base
    Accessible.role: Accessible.Pane
    Accessible.name: "Log"

    onCountChanged: {
        still = false
        settle.restart()
        Qt.callLater(toEnd)
    }

    // No new lines for a moment.
    property bool still: true
    Timer {
        id: settle
        interval: 500
        onTriggered: pane.still = true
    }
    Component.onCompleted: Qt.callLater(toEnd)

    function toEnd() { list.positionViewAtEnd() }
    function scrollBy(dy) {
        const top = list.originY
        const bottom = Math.max(top, list.originY + list.contentHeight - list.height)
        list.contentY = Math.max(top, Math.min(list.contentY + dy, bottom))
    }

    FontMetrics {
        id: metrics
        font: Theme.log
    }

    LogLines {
        id: lines
        text: pane.text
        // The lines are placed at once, as a text item would be, so that the size is known.
        onTextChanged: list.forceLayout()
    }

    // Takes the focus from Tab for the whole pane and scrolls it from the keyboard. A list view
    // would hand its focus on to a line.
    Item {
        id: keys
        anchors.fill: parent
        activeFocusOnTab: true
        Accessible.role: Accessible.List
        Accessible.name: "Log"

        Keys.onPressed: event => {
            const step = metrics.lineSpacing
            if (event.modifiers & Qt.ShiftModifier)
                return
            switch (event.key) {
            case Qt.Key_PageUp: pane.scrollBy(-list.height); break
            case Qt.Key_PageDown: pane.scrollBy(list.height); break
            case Qt.Key_Up: pane.scrollBy(-step); break
            case Qt.Key_Down: pane.scrollBy(step); break
            case Qt.Key_Home: list.positionViewAtBeginning(); break
            case Qt.Key_End: pane.toEnd(); break
            default: return
            }
            event.accepted = true
        }
    }

    ListView {
        id: list
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.topMargin: 6
        anchors.bottomMargin: 6
        clip: true
        model: lines
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            id: bar
            policy: list.contentHeight > list.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        // While lines keep coming, plain text, which is quicker to make and draw; once the log
        // has been still for a moment, text the user can select, a line at a time.
        delegate: Loader {
            id: row
            required property string line
            // Room for the scroll bar at all times, so that it never changes the wrapping.
            width: list.width - 6 - bar.width
            sourceComponent: pane.still ? selectableLine : plainLine
            Accessible.role: Accessible.StaticText
            Accessible.name: row.line
        }
    }

    // The two forms of a line; each is loaded into a row, its parent.
    Component {
        id: plainLine
        Text {
            text: parent ? parent.line : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.log
            color: pane.palette.text
        }
    }
    Component {
        id: selectableLine
        TextEdit {
            text: parent ? parent.line : ""
            readOnly: true
            selectByMouse: true
            activeFocusOnTab: false
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            font: Theme.log
            color: pane.palette.text
            selectionColor: pane.palette.highlight
            selectedTextColor: pane.palette.highlightedText
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.width: keys.activeFocus ? 2 : 0
        border.color: palette.highlight
    }
}
