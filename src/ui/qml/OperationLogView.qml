import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// The progress and log box of one command sequence. Takes no space while the runner has
// neither run nor lines.
TintedBox {
    id: view

    required property OperationRunner op
    // Whether the log of a failed run is open; a new box starts closed.
    property bool showDetails: false
    // For a box that must leave the window to its content (the banner's): only the log's last
    // few lines, also while it runs, and the whole log behind "Show details".
    property bool compact: false
    readonly property int fewLines: 3

    readonly property bool failed: !op.running && op.succeeded === false

    visible: op.running || op.received > 0

    RowLayout {
        Layout.fillWidth: true

        Label {
            Layout.fillWidth: true
            text: view.op.title
            font: Theme.headline
            wrapMode: Text.Wrap
        }

        Button {
            visible: view.op.running
            text: "Cancel"
            onClicked: view.op.cancel()
        }
    }

    // Escape means Cancel, as in a Mac dialog, while this box shows a running sequence.
    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: view.visible && view.op.running
        onActivated: view.op.cancel()
        onActivatedAmbiguously: view.op.cancel()
    }

    ProgressBar {
        Layout.fillWidth: true
        visible: view.op.running
        indeterminate: true
        Accessible.name: view.op.title
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        visible: !view.op.running && (view.op.succeeded === true || view.op.failureSummary !== null)

        Item {
            Layout.preferredWidth: 16
            Layout.preferredHeight: resultMetrics.height
            Layout.alignment: Qt.AlignTop

            StateIcon {
                anchors.centerIn: parent
                state: view.op.succeeded ? WizardTypes.CheckState.ok : WizardTypes.CheckState.failed
            }
        }

        Label {
            id: result
            Layout.fillWidth: true
            text: view.op.succeeded ? "Finished." : (view.op.failureSummary ?? "")
            color: view.op.succeeded ? Theme.green(palette) : Theme.red(palette)
            wrapMode: Text.Wrap

            FontMetrics {
                id: resultMetrics
                font: result.font
            }
        }
    }

    Label {
        objectName: "fewLines"
        Layout.fillWidth: true
        visible: view.compact && details.visible && !details.expanded && text !== ""
        // received changes with every line, also once the log is full.
        text: view.op.received >= 0 ? view.op.tail(view.fewLines).join("\n") : ""
        font: Theme.log
        elide: Text.ElideRight
    }

    DisclosureHeader {
        id: details
        Layout.fillWidth: true
        readonly property bool live: view.op.running && !view.compact
        visible: view.op.running || view.failed
        text: live ? "Live log" : "Show details"
        collapsible: !live
        expanded: live || view.showDetails
        onToggleRequested: view.showDetails = !view.showDetails
    }

    LogTextView {
        Layout.preferredHeight: 160
        visible: details.visible && details.expanded
        text: view.op.tailText
        count: view.op.received
    }
}
