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

    readonly property bool running: model.containerState.kind === ContainerState.Kind.running
    readonly property font title3: Theme.sized(Theme.body.family, 15, true)
    readonly property font title: Theme.sized(Theme.body.family, 22, true)

    implicitWidth: stack.implicitWidth + 2 * stack.x
    implicitHeight: stack.implicitHeight + 2 * stack.y

    function dotColor(icon) {
        switch (icon) {
        case StatusTypes.MenuIcon.protecting: return "#34c759"
        case StatusTypes.MenuIcon.notUsed: return "#ff9500"
        case StatusTypes.MenuIcon.notAnswering: return "#ff3b30"
        default: return "#8e8e93"
        }
    }

    // Keeps the control that Tab moved to in view.
    readonly property Item focused: Window.activeFocusItem
    onFocusedChanged: {
        let item = focused
        while (item && item !== flick.contentItem)
            item = item.parent
        if (!item)
            return
        const top = focused.mapToItem(flick.contentItem, 0, 0).y
        const bottom = top + focused.height
        if (top < flick.contentY)
            flick.contentY = Math.max(0, top - stack.y)
        else if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.min(bottom + stack.y - flick.height,
                                      flick.contentHeight - flick.height)
    }

    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: stack.implicitHeight + 2 * stack.y
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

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
                    color: view.dotColor(view.model.icon)
                    Accessible.role: Accessible.Indicator
                    Accessible.name: view.model.statusLine
                }

                Label {
                    Layout.fillWidth: true
                    text: view.model.statusLine
                    font: view.title3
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
                                    font: view.title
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
                        visible: view.model.control.apiMessage !== null && view.model.answering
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
                    onClicked: view.model.openDashboard()
                }
                Button {
                    text: view.model.control.pauseTitle
                    enabled: view.model.answering
                    onClicked: view.model.control.togglePause()
                }
                Button {
                    text: "Start"
                    enabled: !view.running
                    onClicked: view.model.launchStartPiholeNow()
                }
                Button {
                    text: "Stop"
                    enabled: view.running
                    onClicked: view.model.launchStopPihole()
                }
                Button {
                    text: "Restart"
                    enabled: view.running
                    onClicked: view.model.launchRestartPihole()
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
                    busy: view.model.busy.indexOf("pihole") >= 0
                          || view.model.busy.indexOf("blocking") >= 0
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
                    enabled: view.model.answering

                    Button {
                        text: "Back up..."
                        onClicked: view.model.launchExportBackup()
                    }
                    Button {
                        text: "Restore..."
                        onClicked: view.model.launchImportBackup()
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
                        text: "Pinned Pi-hole version: " + view.model.pinnedTag
                        wrapMode: Text.Wrap
                    }

                    RowLayout {
                        Button {
                            text: "Check for updates"
                            onClicked: view.model.launchCheckForUpdates()
                        }
                        Button {
                            visible: view.model.latestTag !== null
                            text: "Back up and update"
                            enabled: view.model.answering && !view.model.maintOp.running
                            onClicked: view.model.launchPerformUpdate()
                        }
                    }

                    Label {
                        Layout.fillWidth: true
                        visible: view.model.updateMessage !== null
                        text: view.model.updateMessage ?? ""
                        font: Theme.callout
                        color: Theme.secondary(palette)
                        wrapMode: Text.Wrap
                    }

                    Label {
                        Layout.fillWidth: true
                        text: "Updating saves a backup first, changes the pinned version, pulls "
                              + "the image and recreates the container. Data volumes are never "
                              + "deleted."
                        font: Theme.callout
                        color: Theme.secondary(palette)
                        wrapMode: Text.Wrap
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
