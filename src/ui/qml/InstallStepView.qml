import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// Step 3: which tools are there, the one action that moves the Mac on, its live log, Colima's
// login start, and the Docker test.
StepScaffold {
    id: screen

    required property AppModel model

    readonly property bool toolsMissing: !model.checks.hasDocker || !model.checks.hasColima
    readonly property bool installing: model.installOp.running
    readonly property bool testing: model.setup.testingDocker
    readonly property var dockerOutcome: model.outcomes["docker"] ?? null

    title: "Install Colima and Docker"
    subtitle: "Colima runs Docker containers without Docker Desktop. This uses Homebrew: 'brew install colima docker', then 'colima start --cpu 2 --memory 2 --disk 10'."

    // A new screen on every visit, so the rows are current each time.
    Component.onCompleted: model.checks.refreshTools()

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 6

        Repeater {
            model: [
                { label: "Homebrew", present: screen.model.checks.hasBrew },
                { label: "docker", present: screen.model.checks.hasDocker },
                { label: "colima", present: screen.model.checks.hasColima },
                { label: "Docker engine answers (docker info)", present: screen.model.checks.dockerWorks }
            ]

            RowLayout {
                id: tool
                required property var modelData
                Layout.fillWidth: true

                StateIcon {
                    Layout.alignment: Qt.AlignTop
                    state: tool.modelData.present ? WizardTypes.CheckState.ok
                                                  : WizardTypes.CheckState.unknown
                    Accessible.name: tool.modelData.label + (tool.modelData.present ? ": yes" : ": no")
                }

                Label {
                    Layout.fillWidth: true
                    text: tool.modelData.label
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    RowLayout {
        Layout.fillWidth: true
        visible: screen.toolsMissing || !screen.model.checks.dockerWorks

        Button {
            id: install
            visible: screen.toolsMissing && screen.model.checks.hasBrew
            text: "Install Colima and Docker"
            highlighted: true
            FocusRing { control: install }
            enabled: !screen.installing
            onClicked: screen.model.setup.installColimaAndDocker()
        }

        Button {
            id: getBrew
            visible: screen.toolsMissing && !screen.model.checks.hasBrew
            text: "Get Homebrew (opens " + screen.model.setup.homebrewHost + ")"
            flat: true
            onClicked: screen.model.setup.installColimaAndDocker()
        }

        Note {
            visible: getBrew.visible
            text: "Homebrew is not installed. This app never installs it for you."
        }

        Button {
            id: startColima
            // The row itself goes once the engine answers.
            visible: !screen.toolsMissing
            text: "Start Colima"
            highlighted: true
            FocusRing { control: startColima }
            enabled: !screen.installing
            onClicked: screen.model.setup.startColimaOnly()
        }
    }

    OperationLogView {
        op: screen.model.installOp
    }

    ModelSwitch {
        id: autostart
        text: "Start Colima at login"
        // In line with the texts above and below.
        leftPadding: 0
        // The model may ask first and put the setting back.
        value: screen.model.settings.autostartColima
        onPicked: on => screen.model.setup.changeAutostart(on)
    }

    Note {
        text: "Uses Homebrew's login service for Colima. Switching it changes how Colima is started, so Colima restarts once."
    }

    RowLayout {
        Layout.fillWidth: true

        TestButton {
            Layout.alignment: Qt.AlignTop
            title: "Test"
            busy: screen.testing
            action: () => screen.model.setup.testDocker()
        }

        StateIcon {
            Layout.alignment: Qt.AlignVCenter
            visible: screen.dockerOutcome !== null
            state: screen.dockerOutcome?.passed ? WizardTypes.CheckState.ok
                                                : WizardTypes.CheckState.failed
        }

        Label {
            Layout.fillWidth: true
            visible: screen.dockerOutcome !== null
            text: screen.dockerOutcome?.summary ?? ""
            color: screen.dockerOutcome?.passed ? Theme.green(palette) : Theme.red(palette)
            wrapMode: Text.Wrap
        }
    }
}
