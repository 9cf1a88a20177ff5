import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// Step 4: the admin password, the start of the container with its live log and taken ports,
// the test, and help when DNS over UDP does not reach the Mac.
StepScaffold {
    id: screen

    required property AppModel model

    readonly property bool starting: model.startOp.running
    readonly property string problem: model.setup.passwordInput === ""
                                      ? "" : model.setup.passwordProblem(model.setup.passwordInput)

    title: "Start Pi-hole"
    subtitle: "Choose an admin password for Pi-hole's web page. It is kept in your Keychain. "
              + "Time zone: " + model.setup.timeZoneId() + ". Pinned Pi-hole version: "
              + model.settings.pinnedTag + "."

    // The wizard shows each screen anew on every visit.
    Component.onCompleted: model.setup.piholeStepShown()

    RowLayout {
        Layout.fillWidth: true

        TextField {
            id: password
            Layout.fillWidth: true
            Layout.maximumWidth: 300
            placeholderText: "Admin password"
            echoMode: TextInput.Password
            passwordCharacter: "\u2022"
            text: screen.model.setup.passwordInput
            onTextEdited: screen.model.setup.passwordInput = text
            Accessible.name: "Admin password"
            // A border of its own: the style's field hardly stands out on a dark window.
            background: Rectangle {
                implicitWidth: 120
                implicitHeight: 24
                radius: 5
                color: password.palette.base
                border.width: password.activeFocus ? 2 : 1
                border.color: password.activeFocus ? password.palette.highlight
                                                   : Theme.tint(password.palette.windowText, 0.35)
            }
        }

        Button {
            text: "Generate"
            onClicked: screen.model.setup.passwordInput = screen.model.setup.generatePassword()
        }

        Button {
            text: "Copy"
            onClicked: Clipboard.setText(screen.model.setup.passwordInput)
        }
    }

    Label {
        Layout.fillWidth: true
        visible: screen.problem !== ""
        text: screen.problem
        font: Theme.callout
        color: Theme.orange(palette)
        wrapMode: Text.Wrap
    }

    RowLayout {
        Layout.fillWidth: true

        Button {
            id: startButton
            text: "Start Pi-hole"
            highlighted: true
            FocusRing { control: startButton }
            enabled: !screen.starting && screen.model.checks.dockerWorks
            onClicked: screen.model.setup.startPihole()
        }

        Label {
            Layout.fillWidth: true
            visible: !screen.model.checks.dockerWorks
            text: "Docker is not running yet (step 3)."
            color: Theme.secondary(palette)
            wrapMode: Text.Wrap
        }
    }

    Label {
        Layout.fillWidth: true
        visible: screen.model.setup.startMessage !== null
        text: screen.model.setup.startMessage ?? ""
        color: Theme.red(palette)
        wrapMode: Text.Wrap
    }

    PortsPanel {
        model: screen.model
    }

    OperationLogView {
        op: screen.model.startOp
    }

    Hairline {}

    SectionHeader { text: "Test" }

    RowLayout {
        Layout.fillWidth: true
        spacing: 12

        TestButton {
            Layout.alignment: Qt.AlignTop
            title: "Test"
            busy: screen.model.tests.testing
            action: () => screen.model.tests.runPiholeTests(false)
        }

        Note {
            text: "The first start can take a minute or two while Pi-hole gets going."
        }
    }

    Repeater {
        model: screen.model.tests.piholeChecks

        CheckRowView {
            required property var modelData
            row: modelData
        }
    }

    TintedBox {
        id: udpHelp
        visible: screen.model.tests.udpProblem
        tint: Theme.orange(palette)
        shade: 0.12

        Label {
            Layout.fillWidth: true
            text: "UDP port 53 is probably not reaching your Mac"
            font: Theme.headline
            wrapMode: Text.Wrap
        }

        Label {
            Layout.fillWidth: true
            text: "The container is healthy, but DNS over UDP gets no answer. Colima's default SSH port forwarder only forwards TCP; the gRPC forwarder also forwards UDP."
            wrapMode: Text.Wrap
        }

        SelectableText {
            text: "Fix: run 'colima stop', then 'colima start --edit', change 'portForwarder: ssh' to 'portForwarder: grpc', save, and run 'colima start'. Then press Test again."
        }

        Button {
            visible: screen.model.tests.grpcFlagSupported
            text: "Restart Colima with UDP forwarding for me"
            enabled: !screen.starting
            onClicked: screen.model.tests.fixUDPForwarding()
        }

        Note {
            visible: !screen.model.tests.grpcFlagSupported
            text: "This Colima version does not show a --port-forwarder option, so use the manual steps above."
        }
    }
}
