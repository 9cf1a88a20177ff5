import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// What the main window shows once Pi-hole is set up: the status, today's figures, the
// day-to-day commands, maintenance, and the container's log.
Item {
    id: view

    required property AppModel model
    // Whether the log section is open; it starts closed with every new dashboard.
    property bool showLogs: false

    readonly property bool running: model.status.containerState.kind === ContainerState.Kind.running

    implicitWidth: stack.implicitWidth + 2 * stack.x
    implicitHeight: stack.implicitHeight + 2 * stack.y

    ScrollArea {
        id: flick
        anchors.fill: parent
        body: stack

        ColumnLayout {
            id: stack
            x: 20
            y: 20
            width: flick.width - 2 * x
            spacing: 16

            RowLayout {
                Layout.fillWidth: true
                spacing: 10

                Rectangle {
                    implicitWidth: 14
                    implicitHeight: 14
                    radius: 7
                    color: StatusDot.color(view.model.status.icon)
                    Accessible.role: Accessible.Indicator
                    Accessible.name: view.model.status.statusLine
                }

                Label {
                    Layout.fillWidth: true
                    text: view.model.status.statusLine
                    font: Theme.title3
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                }
            }

            GroupBox {
                Layout.fillWidth: true
                title: "Today"

                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 8

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 40

                        Repeater {
                            model: [
                                { caption: "Queries", value: view.model.control.queriesText },
                                { caption: "Blocked", value: view.model.control.blockedText },
                                { caption: "Blocked %", value: view.model.control.percentBlockedText },
                                { caption: "Blocking", value: view.model.control.blockingText }
                            ]

                            ColumnLayout {
                                required property var modelData
                                Layout.alignment: Qt.AlignLeft | Qt.AlignTop

                                Label {
                                    text: parent.modelData.value
                                    font: Theme.title2
                                    Accessible.name: parent.modelData.caption + ": " + text
                                }
                                Label {
                                    text: parent.modelData.caption
                                    color: Theme.secondary(palette)
                                }
                            }
                        }

                        Item { Layout.fillWidth: true }
                    }

                    Label {
                        Layout.fillWidth: true
                        visible: view.model.control.apiMessage !== null && view.model.status.answering
                        text: view.model.control.apiMessage ?? ""
                        font: Theme.callout
                        color: Theme.orange(palette)
                        wrapMode: Text.Wrap
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true

                Button {
                    text: "Open dashboard"
                    onClicked: view.model.status.openDashboard()
                }
                Button {
                    text: view.model.control.pauseTitle
                    enabled: view.model.status.answering
                    onClicked: view.model.control.togglePause()
                }
                Button {
                    text: "Start"
                    enabled: !view.running
                    onClicked: view.model.lifecycle.startPiholeNow()
                }
                Button {
                    text: "Stop"
                    enabled: view.running
                    onClicked: view.model.lifecycle.stopPihole()
                }
                Button {
                    text: "Restart"
                    enabled: view.running
                    onClicked: view.model.lifecycle.restartPihole()
                }
            }

            RowLayout {
                Layout.fillWidth: true

                Button {
                    text: "Restore my old settings"
                    // The model refuses a restore while a change runs.
                    enabled: !view.model.dns.applying
                    onClicked: view.model.dns.restoreOldSettings()
                }
                TestButton {
                    title: "Run tests again"
                    busy: view.model.tests.testing
                          || view.model.tests.testingBlocking
                          || view.model.dns.testingSystem
                    action: () => view.model.control.runTestsAgain()
                }
            }

            OperationLogView {
                op: view.model.maintOp
            }

            GroupBox {
                Layout.fillWidth: true
                title: "Backup and restore (Teleporter)"

                RowLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    enabled: view.model.status.answering

                    Button {
                        text: "Back up..."
                        onClicked: view.model.backups.exportBackup()
                    }
                    Button {
                        text: "Restore..."
                        onClicked: view.model.backups.importBackup()
                    }
                    Item { Layout.fillWidth: true }
                }
            }

            GroupBox {
                Layout.fillWidth: true
                title: "Updates"

                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 6

                    Label {
                        Layout.fillWidth: true
                        text: "Pinned Pi-hole version: " + view.model.settings.pinnedTag
                        wrapMode: Text.Wrap
                    }

                    RowLayout {
                        Button {
                            text: "Check for updates"
                            onClicked: view.model.maintenance.checkForUpdates()
                        }
                        Button {
                            visible: view.model.maintenance.latestTag !== null
                            text: "Back up and update"
                            enabled: view.model.status.answering && !view.model.maintOp.running
                            onClicked: view.model.maintenance.performUpdate()
                        }
                    }

                    Note {
                        visible: view.model.maintenance.updateMessage !== null
                        text: view.model.maintenance.updateMessage ?? ""
                    }

                    Note {
                        text: "Updating saves a backup first, changes the pinned version, pulls "
                              + "the image and recreates the container. Data volumes are never "
                              + "deleted."
                    }
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0

                DisclosureHeader {
                    Layout.fillWidth: true
                    text: "Logs"
                    expanded: view.showLogs
                    onToggleRequested: view.showLogs = !view.showLogs
                }

                Loader {
                    Layout.fillWidth: true
                    active: view.showLogs
                    visible: active
                    sourceComponent: LogsPanel {
                        model: view.model
                    }
                }
            }
        }
    }
}
