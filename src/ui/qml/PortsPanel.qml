import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// Explains which ports are taken and by whom, and offers other ports for the admin page.
// Shows nothing while no port is taken.
TintedBox {
    id: panel

    required property AppModel model

    // How many free ports are offered, lowest first.
    readonly property int offered: 4

    tint: Theme.red(palette)
    visible: taken.reports.length > 0

    TakenPorts {
        id: taken
        model: panel.model
    }

    Label {
        Layout.fillWidth: true
        text: "A port is already taken"
        font: Theme.headline
        color: Theme.red(palette)
        wrapMode: Text.Wrap
    }

    Repeater {
        model: taken.reports

        ColumnLayout {
            id: takenPort
            required property var modelData
            Layout.fillWidth: true
            spacing: 2

            Label {
                Layout.fillWidth: true
                text: takenPort.modelData.label + " is in use by:"
                wrapMode: Text.Wrap
            }

            SelectableText {
                text: takenPort.modelData.holder
                font: Theme.log
            }
        }
    }

    Label {
        Layout.fillWidth: true
        visible: taken.webTaken && taken.freeWebPorts.length === 0
        text: "Ports 8081 to 8090 are all taken too."
        wrapMode: Text.Wrap
    }

    // A flow rather than a row, so that the buttons wrap under the text in a narrow window.
    Flow {
        Layout.fillWidth: true
        visible: taken.webTaken && taken.freeWebPorts.length > 0
        spacing: 6

        Label {
            width: Math.min(implicitWidth, parent.width)
            height: portButtons.count > 0 ? portButtons.itemAt(0).height : implicitHeight
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            text: "Use another port for the admin page:"
        }

        Repeater {
            id: portButtons
            model: taken.freeWebPorts.slice(0, panel.offered)

            Button {
                required property int modelData
                // As wide as the number, so that four fit beside the text.
                implicitWidth: Math.max(implicitHeight * 1.6,
                                        implicitContentWidth + leftPadding + rightPadding)
                text: modelData
                // The new port's table comes from a fresh probe. The port change makes new
                // buttons, this one among the old, so nothing of it is used after that.
                onClicked: {
                    const model = panel.model
                    model.maintenance.changeWebPort(modelData)
                    model.checks.runSystemChecks()
                }
            }
        }
    }

    Note {
        visible: taken.dnsTaken
        text: "Port 53 cannot be moved: the Mac's DNS needs it. Stop the program listed above, then run the checks again."
    }
}
