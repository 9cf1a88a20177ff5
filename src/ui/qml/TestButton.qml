import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A button that starts an operation, with a spinner beside it while the operation says it is
// busy. The caller passes that flag from the model; the button never sets it.
RowLayout {
    id: root

    required property string title
    property bool busy: false
    // Called on a click; starts the operation and returns at once.
    required property var action

    spacing: 8

    Button {
        text: root.title
        enabled: !root.busy
        onClicked: root.action()
    }

    BusyIndicator {
        visible: root.busy
        running: visible
        implicitWidth: 16
        implicitHeight: 16
        padding: 0
        Accessible.name: root.title + " is running"
    }
}
