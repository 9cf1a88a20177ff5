import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// The red warning while this Mac's DNS points at a Pi-hole that does not answer: websites stop
// loading. Its buttons are never disabled here; the operations guard themselves.
Rectangle {
    id: view

    required property AppModel model

    implicitWidth: column.implicitWidth + 24
    implicitHeight: column.implicitHeight + 24
    color: Theme.tint(Theme.red(palette), 0.10)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 6

            Item {
                Layout.preferredWidth: 16
                Layout.preferredHeight: warningMetrics.height
                Layout.alignment: Qt.AlignTop

                Image {
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    source: "icons/alert.svg"
                    sourceSize: Qt.size(32, 32)
                    cache: false
                    Accessible.role: Accessible.Graphic
                    Accessible.name: "Warning"
                }
            }

            Label {
                id: warning
                Layout.fillWidth: true
                text: "This Mac's DNS points at Pi-hole, but Pi-hole is not answering. Websites may not load."
                color: Theme.red(palette)
                font: Theme.headline
                wrapMode: Text.Wrap

                FontMetrics {
                    id: warningMetrics
                    font: warning.font
                }
            }
        }

        Label {
            Layout.fillWidth: true
            text: "This often happens after a restart when Colima is not running yet."
            font: Theme.callout
            wrapMode: Text.Wrap
        }

        Flow {
            Layout.fillWidth: true
            spacing: 8

            Button {
                id: startNow
                text: "Start Pi-hole now"
                highlighted: true
                FocusRing { control: startNow }
                onClicked: view.model.lifecycle.startPiholeNow()
            }

            Button {
                text: "Restore my old settings"
                // The model refuses a restore while a change runs.
                enabled: !view.model.dns.applying
                onClicked: view.model.dns.restoreOldSettings()
            }

            Button {
                text: "Hide"
                onClicked: view.model.status.bannerDismissed = true
            }
        }

        OperationLogView {
            Layout.fillWidth: true
            op: view.model.maintOp
        }
    }
}
