import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// Step 7: with the user's consent, each installed browser's own secure-DNS setting and how to
// switch it off; then the live test through the default browser. Without consent nothing reads
// a browser's files: the model only scans once it is given.
StepScaffold {
    id: screen

    required property AppModel model

    readonly property bool allowed: model.settings.browserReadAllowed
    readonly property bool anyInstalled: model.browser.browsers.some(b => b.installed)

    title: "Check your browser"
    subtitle: "Some browsers have their own secure DNS (DNS over HTTPS). When it is on, that browser skips Pi-hole. This step only reads settings and never changes them."

    // Reads only with consent, and only while nothing was read yet.
    Component.onCompleted: model.browser.browserStepShown()

    // The browser's state as a symbol, its colour baked in.
    component BrowserSymbol: Item {
        id: symbol

        required property int secureDns

        implicitWidth: 16
        implicitHeight: 16
        Accessible.role: Accessible.Graphic
        Accessible.name: {
            switch (secureDns) {
            case BrowserTypes.SecureDNSState.on: return "Secure DNS on"
            case BrowserTypes.SecureDNSState.off: return "Secure DNS off"
            case BrowserTypes.SecureDNSState.notApplicable: return "No secure-DNS switch"
            default: return "Secure DNS unclear"
            }
        }

        Image {
            anchors.fill: parent
            sourceSize: Qt.size(32, 32)
            smooth: true
            cache: false // see StateIcon
            source: {
                switch (symbol.secureDns) {
                case BrowserTypes.SecureDNSState.on: return "icons/danger.svg"
                case BrowserTypes.SecureDNSState.off: return "icons/ok.svg"
                case BrowserTypes.SecureDNSState.notApplicable: return "icons/info.svg"
                default: return "icons/question.svg"
                }
            }
            Accessible.ignored: true
        }
    }

    Label {
        Layout.fillWidth: true
        visible: !screen.allowed
        text: "To check, this app will read each browser's settings file (Chrome, Edge and Brave: 'Local State'; Firefox: 'prefs.js') in your Library folder. Nothing is changed or sent anywhere."
        wrapMode: Text.Wrap
    }

    Button {
        id: allowButton
        visible: !screen.allowed
        text: "Allow the read-only check"
        highlighted: true
        FocusRing { control: allowButton }
        onClicked: screen.model.browser.allowBrowserCheck()
    }

    Button {
        visible: screen.allowed
        text: "Check again"
        onClicked: screen.model.browser.checkBrowsersAgain()
    }

    Repeater {
        model: screen.allowed ? screen.model.browser.browsers : []

        GroupBox {
            id: box

            required property var modelData

            Layout.fillWidth: true
            visible: modelData.installed

            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 6

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6

                    // On the first line of the name, however it wraps.
                    Item {
                        Layout.preferredWidth: 16
                        Layout.preferredHeight: nameMetrics.height
                        Layout.alignment: Qt.AlignTop

                        BrowserSymbol {
                            anchors.centerIn: parent
                            secureDns: box.modelData.state
                        }
                    }

                    Label {
                        id: browserName
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        text: box.modelData.name
                        font: Theme.headline
                        wrapMode: Text.Wrap

                        FontMetrics {
                            id: nameMetrics
                            font: browserName.font
                        }
                    }
                }

                Note {
                    text: box.modelData.detail
                }

                Repeater {
                    model: box.modelData.steps

                    Label {
                        id: stepLine
                        required property string modelData
                        Layout.fillWidth: true
                        text: "• " + stepLine.modelData
                        font: Theme.callout
                        wrapMode: Text.Wrap
                    }
                }

                Button {
                    text: "Open settings"
                    Accessible.name: "Open settings of " + box.modelData.name
                    onClicked: screen.model.browser.openBrowserSettings(box.modelData.id)
                }
            }
        }
    }

    Label {
        Layout.fillWidth: true
        visible: screen.allowed && !screen.anyInstalled
        text: "No known browser found."
        color: Theme.secondary(palette)
        wrapMode: Text.Wrap
    }

    Hairline {}

    SectionHeader { text: "Browser test" }

    Note {
        text: screen.model.browser.browserTestExplanation
    }

    TestButton {
        title: "Browser test"
        busy: screen.model.browser.testingBrowser
        action: () => screen.model.browser.runBrowserTest()
    }

    SelectableText {
        visible: screen.model.browser.browserTestDetail !== ""
        text: screen.model.browser.browserTestDetail
    }
}
