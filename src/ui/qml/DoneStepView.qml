import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// The last step: the tests of this session, whether set-up counts as a success, the admin
// password, and how to undo it all.
StepScaffold {
    id: screen

    required property AppModel model

    readonly property bool succeeded: model.wizard.setupSucceeded

    title: succeeded ? "Pi-hole is running and this Mac uses it" : "Almost there"
    // After "Pi-hole only" the Mac has no second server to fall back on.
    subtitle: !succeeded
        ? "Success is only claimed when the Pi-hole test (step 4) and the Mac DNS test (step 6) both passed in this session."
        : model.dns.macHasBackupServer ? "Primary DNS: Pi-hole, backup: 1.1.1.1"
                                   : "Primary DNS: Pi-hole, no backup server"

    // The dashboard instead of the wizard.
    function goToMainWindow() {
        model.wizard.showWizard = false
    }

    Repeater {
        model: screen.model.wizard.doneRows

        CheckRowView {
            required property var modelData
            row: modelData
        }
    }

    RowLayout {
        Button {
            text: "Open dashboard"
            onClicked: screen.model.status.openDashboard()
        }

        Button {
            id: mainWindowButton
            text: "Go to the main window"
            enabled: screen.succeeded
            highlighted: enabled
            FocusRing { control: mainWindowButton }
            onClicked: screen.goToMainWindow()
        }
    }

    RowLayout {
        Layout.fillWidth: true
        visible: screen.model.adminPassword !== ""

        Label {
            text: "Admin password:"
        }

        Label {
            Layout.fillWidth: true
            // Only a password too long for the row is cut short.
            Layout.maximumWidth: Math.ceil(implicitWidth) + 1
            text: "\u2022".repeat(screen.model.adminPassword.length)
            elide: Text.ElideRight
            Accessible.name: "Password, hidden"
        }

        Button {
            text: "Copy"
            Accessible.name: text
            Accessible.description: "Copies the admin password"
            onClicked: Clipboard.setText(screen.model.adminPassword)
        }

        Item {
            Layout.fillWidth: true
        }
    }

    GroupBox {
        Layout.fillWidth: true
        // No title, and no room kept for one.
        label: null

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 6

            SectionHeader { text: "How to undo" }

            Label {
                Layout.fillWidth: true
                text: "Press 'Restore my old settings' (here, in step 1 or 6, or in the main window) to put your previous DNS servers back. 'Remove Pi-hole' in Settings also restores them first."
                wrapMode: Text.Wrap
            }

            Button {
                text: "Restore my old settings"
                // The model refuses a restore while a change runs.
                enabled: !screen.model.dns.applying
                onClicked: screen.model.dns.restoreOldSettings()
            }
        }
    }

    Note {
        text: "This protects this Mac only, not other devices on your network."
    }

    // The step's default once set-up has succeeded: the wizard has no "Next" here.
    ReturnShortcut { button: mainWindowButton }
}
