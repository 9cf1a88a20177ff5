import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// One line of a check list: the state's symbol, the title, and the detail under it.
RowLayout {
    id: view

    // A CheckRow: id, title, state, detail.
    required property var row

    Layout.fillWidth: true
    spacing: 10

    // As high as the title's first line: a title that wrapped while the row was still narrow
    // would otherwise leave the symbol half a line low.
    Item {
        Layout.preferredWidth: 20
        Layout.preferredHeight: titleLine.height
        Layout.alignment: Qt.AlignTop

        FontMetrics {
            id: titleLine
            font: title.font
        }

        StateIcon {
            anchors.centerIn: parent
            state: view.row.state
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        spacing: 2

        Label {
            id: title
            Layout.fillWidth: true
            text: view.row.title
            font: Theme.headline
            wrapMode: Text.Wrap
        }

        // Present even when empty, so that rows keep one height while their checks run.
        SelectableText {
            text: view.row.detail
            font: Theme.callout
            color: Theme.secondary(palette)
        }
    }
}
