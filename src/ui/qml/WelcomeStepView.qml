import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// The first step: what the wizard will do, and already the way back to the old DNS settings.
StepScaffold {
    id: screen

    required property AppModel model

    title: "Welcome"
    subtitle: "Pi-hole blocks ads and trackers by DNS: before your Mac connects to a website, it asks a DNS server for the address. Pi-hole answers 'nowhere' for known ad and tracker names."

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 10

        SectionHeader { text: "What this wizard will do" }

        Repeater {
            model: [
                "1. Check this Mac, then install Colima and Docker with Homebrew if they are missing.",
                "2. Run Pi-hole in a container that listens on this Mac only (127.0.0.1).",
                "3. Test that it answers and that it blocks.",
                "4. In step 6, point this Mac's DNS at Pi-hole first and 1.1.1.1 as backup.",
                "5. Look at your browsers' own secure-DNS settings, which can bypass Pi-hole (read-only)."
            ]

            Label {
                required property string modelData
                Layout.fillWidth: true
                text: modelData
                wrapMode: Text.Wrap
            }
        }
    }

    GroupBox {
        Layout.fillWidth: true
        // No title, and no room kept for one.
        label: null

        ColumnLayout {
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 8

            Label {
                Layout.fillWidth: true
                text: "Your network settings change only in step 6, after you confirm. Before that, nothing about your DNS is touched."
                wrapMode: Text.Wrap
            }

            Label {
                Layout.fillWidth: true
                text: "Nothing is sent to a cloud service. The only internet traffic is Homebrew and Docker downloading software, and Pi-hole itself looking up names at 1.1.1.1."
                color: Theme.secondary(palette)
                wrapMode: Text.Wrap
            }

            RowLayout {
                Button {
                    text: "Restore my old settings"
                    // The model refuses a restore while a change runs.
                    enabled: !screen.model.dns.applying
                    onClicked: screen.model.dns.restoreOldSettings()
                }

                BusyIndicator {
                    visible: screen.model.dns.restoring
                    running: visible
                    implicitWidth: 16
                    implicitHeight: 16
                    padding: 0
                    Accessible.name: "Restoring your old settings"
                }
            }

            Note {
                visible: screen.model.dns.dnsMessage !== null
                text: screen.model.dns.dnsMessage ?? ""
            }
        }
    }
}
