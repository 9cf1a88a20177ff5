import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// Step 6: the services to change, Pi-hole only or with a backup server, the change itself, the
// way back, and the test that the Mac's own lookups reach Pi-hole. The switches show what the
// model holds, so a change that is refused or cancelled leaves them as they were.
StepScaffold {
    id: screen

    required property AppModel model

    readonly property bool noServices: model.dns.services.length === 0
    readonly property var outcome: model.outcomes["system"] ?? null
    readonly property var report: model.dns.resolverReport

    title: "Point this Mac at Pi-hole"
    subtitle: "This is the only step that changes your Mac's network settings. DNS becomes 127.0.0.1 (Pi-hole) first and 1.1.1.1 as backup. Your old values are saved first and can be restored at any time."

    // Every visit, so that the list and the servers it shows are fresh.
    Component.onCompleted: model.dns.loadServices()

    Label {
        Layout.fillWidth: true
        visible: screen.noServices
        text: screen.model.dns.loadingServices ? "Reading network services..."
                                                   : "No network services found."
        color: Theme.secondary(palette)
        wrapMode: Text.Wrap
    }

    Repeater {
        model: screen.model.dns.services

        ModelSwitch {
            id: serviceSwitch

            required property var modelData
            readonly property string heading: modelData.label
                + (modelData.isDefaultRoute ? "  (used for your internet connection)" : "")
            readonly property string current: "Current DNS: "
                + screen.model.dns.currentServersText(modelData.name)

            Layout.fillWidth: true
            topPadding: 2
            bottomPadding: 2
            text: modelData.label
            value: screen.model.dns.selectedServices.indexOf(modelData.name) >= 0
            onPicked: on => screen.model.dns.setServiceSelected(modelData.name, on)
            Accessible.name: heading
            Accessible.description: current

            contentItem: ColumnLayout {
                spacing: 2

                Label {
                    Layout.fillWidth: true
                    leftPadding: serviceSwitch.indicator.width + serviceSwitch.spacing
                    text: serviceSwitch.heading
                    wrapMode: Text.Wrap
                }

                Note {
                    leftPadding: serviceSwitch.indicator.width + serviceSwitch.spacing
                    text: serviceSwitch.current
                }
            }
        }
    }

    ModelSwitch {
        id: onlySwitch
        Layout.fillWidth: true
        topPadding: 2
        bottomPadding: 2
        text: "Pi-hole only (no 1.1.1.1 backup)"
        value: screen.model.dns.piholeOnly
        onPicked: on => screen.model.dns.piholeOnly = on
        contentItem: Label {
            leftPadding: onlySwitch.indicator.width + onlySwitch.spacing
            text: onlySwitch.text
            wrapMode: Text.Wrap
            verticalAlignment: Text.AlignVCenter
        }
    }

    Note {
        text: screen.model.dns.piholeOnly
              ? "Warning: with Pi-hole only, nothing can be looked up while Pi-hole is stopped (for example after a restart before Colima is up) until you restore your old settings."
              : "Honest note: macOS may sometimes ask 1.1.1.1 instead of Pi-hole, so a few ads can get through. 'Pi-hole only' avoids that, with the risk above."
        color: screen.model.dns.piholeOnly ? Theme.orange(palette) : Theme.secondary(palette)
    }

    // A flow, so that the buttons go under each other in a narrow window.
    Flow {
        Layout.fillWidth: true
        spacing: 8

        Button {
            id: changeButton
            text: "Change DNS..."
            highlighted: true
            FocusRing { control: changeButton }
            // One change of the DNS at a time: the model refuses one while a restore runs.
            enabled: !screen.model.dns.applying && !screen.model.dns.restoring
                     && !screen.noServices
            onClicked: screen.model.dns.applyDNS()
        }

        Button {
            text: "Restore my old settings"
            enabled: !screen.model.dns.restoring && !screen.model.dns.applying
            onClicked: screen.model.dns.restoreOldSettings()
        }

        Button {
            text: "Reload list"
            onClicked: screen.model.dns.loadServices()
        }
    }

    SelectableText {
        visible: screen.model.dns.dnsMessage !== null
        text: screen.model.dns.dnsMessage ?? ""
        color: Theme.secondary(palette)
    }

    Hairline {}

    SectionHeader { text: "Test" }

    TestButton {
        title: "Test"
        busy: screen.model.dns.testingSystem
        action: () => screen.model.dns.runSystemTest()
    }

    CheckRowView {
        visible: screen.outcome !== null
        row: ({
            id: "sys",
            title: screen.outcome?.passed ? "This Mac uses Pi-hole" : "Not confirmed",
            state: screen.outcome?.passed ? WizardTypes.CheckState.ok : WizardTypes.CheckState.failed,
            detail: screen.model.dns.systemTestDetail
        })
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: screen.report !== null
        spacing: 6

        Label {
            Layout.fillWidth: true
            font: Theme.callout
            wrapMode: Text.Wrap
            text: "DNS servers macOS uses now: "
                  + (screen.report && screen.report.defaultServers.length > 0
                     ? screen.report.defaultServers.join(", ") : "unknown")
        }

        Repeater {
            model: screen.report ? screen.report.warnings : []

            RowLayout {
                id: warningRow
                required property string modelData
                Layout.fillWidth: true
                spacing: 6

                Item {
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: warningText.lineHeight
                    Layout.alignment: Qt.AlignTop

                    StateIcon {
                        anchors.centerIn: parent
                        state: WizardTypes.CheckState.warning
                    }
                }

                Label {
                    id: warningText
                    readonly property real lineHeight: warningMetrics.height
                    Layout.fillWidth: true
                    text: warningRow.modelData
                    color: Theme.orange(palette)
                    wrapMode: Text.Wrap

                    FontMetrics {
                        id: warningMetrics
                        font: warningText.font
                    }
                }
            }
        }
    }
}
