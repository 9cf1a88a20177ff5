import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// The settings screen, the same in the settings window and the main window's sheet. Each
// control shows the model's value: it acts on the user's change and then binds to the model
// again (as ModelSwitch does), so a refused change never leaves it showing the user's pick.
Item {
    id: view

    required property AppModel model

    implicitWidth: 520
    implicitHeight: form.implicitHeight + 2 * form.y

    // A little apart from the box above.
    component Section: SectionHeader {
        Layout.topMargin: 6
    }

    component RowLabel: Label {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
        wrapMode: Text.Wrap
    }

    ScrollArea {
        id: flick
        anchors.fill: parent
        body: form

        ColumnLayout {
            id: form
            x: 20
            y: 16
            width: flick.width - 2 * x
            spacing: 8

            Section { text: "General" }

            TintedBox {
                RowLayout {
                    Layout.fillWidth: true

                    RowLabel { text: "Launch Harborly at login" }

                    ModelSwitch {
                        objectName: "launchAtLogin"
                        value: view.model.settings.launchAtLogin
                        Accessible.name: "Launch Harborly at login"
                        onPicked: on => view.model.settings.setLaunchAtLogin(on)
                    }
                }

                RowLayout {
                    Layout.fillWidth: true

                    RowLabel { text: "Start Colima at login" }

                    ModelSwitch {
                        objectName: "autostartColima"
                        value: view.model.settings.autostartColima
                        Accessible.name: "Start Colima at login"
                        onPicked: on => view.model.setup.changeAutostart(on)
                    }
                }
            }

            Section { text: "Ports" }

            TintedBox {
                RowLabel { text: "DNS: 53 (TCP and UDP) on 127.0.0.1. Fixed, because the Mac's DNS needs it." }

                RowLayout {
                    Layout.fillWidth: true

                    RowLabel { text: "Admin page port" }

                    ComboBox {
                        id: port
                        objectName: "webPort"
                        model: view.model.settings.webPorts
                        currentIndex: view.model.settings.webPorts.indexOf(view.model.settings.webPort)
                        Accessible.name: "Admin page port"
                        onActivated: index => {
                            view.model.maintenance.changeWebPort(view.model.settings.webPorts[index])
                            currentIndex = Qt.binding(
                                () => view.model.settings.webPorts.indexOf(view.model.settings.webPort))
                        }
                    }
                }

                Note { text: "Changing it recreates the container. Your data is kept." }
            }

            Section { text: "Remove" }

            TintedBox {
                Button {
                    text: "Remove Pi-hole..."
                    onClicked: view.model.maintenance.removePihole()
                }

                Note { text: "Removes the container 'pihole' and the volumes 'pihole_etc' and 'pihole_dnsmasq', after restoring your saved DNS settings." }
            }

            Section { text: "About" }

            TintedBox {
                RowLabel { text: "Harborly sets up Pi-hole in Docker on Colima and points this Mac's DNS at it. It protects this Mac only, not other devices on your network. Nothing is sent to a cloud service." }

                Note { text: "Pi-hole is a separate project (EUPL licence); this app only runs its official Docker image." }
            }
        }
    }
}
