#include "ScriptScenes.h"

QString ScriptScenes::controls()
{
    return QStringLiteral(R"qml(
Item {
    id: root
    property int firstClicks: 0
    property int secondClicks: 0
    property int farClicks: 0
    property int edits: 0
    property string picked: ""
    property var asker: null
    property int returns: 0

    Shortcut { sequences: ["Return"]; onActivated: root.returns++ }

    ColumnLayout {
        width: 280
        spacing: 4
        Label { id: status; text: "Status: ready" }
        Row {
            spacing: 8
            Button { text: "Go"; onClicked: root.firstClicks++ }
            Button { text: "Go"; onClicked: root.secondClicks++ }
            Button { text: "Stop"; enabled: false }
            Button { text: "Later"; visible: false }
        }
        Row {
            spacing: 8
            Button { text: "Show more"; onClicked: later.start() }
            Button { text: "Hide status"; onClicked: status.visible = false }
            Button { text: "Ask"; onClicked: root.asker.ask() }
            Button { text: "Pick file"; onClicked: root.asker.pick() }
        }
        Timer { id: later; interval: 300; onTriggered: { more.visible = true; appears.visible = true } }
        Label { id: more; text: "Appeared"; visible: false }
        Button { id: appears; text: "Appears"; visible: false; onClicked: root.firstClicks += 10 }
        Switch { id: follow; text: "Follow" }
        RowLayout {
            Label { text: "Launch at login" }
            Switch { id: login }
        }
        RowLayout {
            Switch { id: wired }
            Label { text: "Ethernet" }
        }
        Switch {
            id: wifi
            text: "Wi-Fi"
            contentItem: Column {
                leftPadding: wifi.indicator.width + 6
                Label { text: "Wi-Fi  (used for your internet connection)" }
                Label { text: "Current DNS: Automatic" }
            }
        }
        Switch {
            id: wired2
            contentItem: Column {
                leftPadding: wired2.indicator.width + 6
                Label { text: "Thunderbolt" }
                Label { text: "Current DNS: 10.0.0.1" }
            }
        }
        TextField { id: password; placeholderText: "Password"; echoMode: TextInput.Password; onTextEdited: root.edits++ }
        RowLayout {
            Label { text: "Name" }
            TextField { id: name; text: "old"; onTextEdited: root.edits++ }
        }
        RowLayout {
            Label { text: "Web port" }
            ComboBox { model: ["8080", "8081", "8082"]; onActivated: root.picked = currentText }
        }
        Button { text: "Open sheet"; onClicked: sheet.open() }
        Item {
            Layout.preferredWidth: 200
            Layout.preferredHeight: 0
            clip: true
            Label { text: "Clipped away" }
        }
        Flickable {
            Layout.preferredWidth: 200
            Layout.preferredHeight: 40
            clip: true
            contentHeight: 400
            Button { y: 340; text: "Far"; onClicked: root.farClicks++ }
        }
    }

    Popup {
        id: sheet
        modal: true
        focus: true
        x: 300; y: 20; width: 200; height: 120
        Column {
            Label { text: "A sheet" }
            Button { text: "Close sheet"; onClicked: sheet.close() }
        }
    }
}
)qml");
}
