import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

ApplicationWindow {
    id: window

    required property AppModel model

    title: "Harborly"
    width: 640
    height: 420
    visible: true

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        Label {
            text: "Harborly"
            font.pixelSize: 24
            font.bold: true
        }

        Label {
            text: "Pi-hole for this Mac"
            opacity: 0.7
        }

        GridLayout {
            columns: 2
            columnSpacing: 24
            rowSpacing: 6

            Label { text: "Homebrew" }
            Label { text: window.model.hasBrew ? "found" : "not found" }
            Label { text: "Docker client" }
            Label { text: window.model.hasDocker ? "found" : "not found" }
            Label { text: "Colima" }
            Label { text: window.model.hasColima ? "found" : "not found" }
            Label { text: "Docker engine" }
            Label { text: window.model.dockerWorks ? "answers" : "does not answer" }
            Label { text: "Docker Compose" }
            Label { text: window.model.composeAvailable ? "works" : "not available" }
            Label { text: "Pi-hole version" }
            Label { text: window.model.pinnedTag }
            Label { text: "Admin page port" }
            Label { text: window.model.webPort }
        }

        Button {
            text: "Check again"
            onClicked: window.model.launchRefreshTools()
        }

        Item { Layout.fillHeight: true }
    }
}
