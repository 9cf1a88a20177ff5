import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// The main window's content: the header, the dead-DNS banner and the notice bar when they have
// something to say, then the wizard or the dashboard; the settings open over it as a sheet.
Item {
    id: root

    required property AppModel model
    // The settings sheet is open.
    property bool showSettings: false

    implicitWidth: 860
    implicitHeight: 620
    // Keys reach the view before anything was clicked.
    focus: true

    onShowSettingsChanged: showSettings ? sheet.open() : sheet.close()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 10

            Image {
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                source: "icons/shield.svg"
                sourceSize: Qt.size(36, 36)
                cache: false
                Accessible.role: Accessible.Graphic
                Accessible.name: "Harborly"
            }

            Label {
                text: "Harborly"
                font: Theme.headline
                Accessible.role: Accessible.Heading
            }

            Item { Layout.fillWidth: true }

            Button {
                text: root.model.wizard.showWizard ? "Main window" : "Setup wizard"
                onClicked: root.model.wizard.showWizard = !root.model.wizard.showWizard
            }

            Button {
                text: "Settings"
                onClicked: root.showSettings = true
            }
        }

        Hairline {}

        DeadDNSBanner {
            objectName: "banner"
            Layout.fillWidth: true
            visible: root.model.status.showDeadDNSBanner
            model: root.model
        }

        Rectangle {
            objectName: "noticeBar"
            Layout.fillWidth: true
            visible: root.model.notice !== null
            implicitHeight: noticeRow.implicitHeight + 16
            color: Theme.tint(palette.highlight, 0.12)

            RowLayout {
                id: noticeRow
                anchors.fill: parent
                anchors.margins: 8

                SelectableText {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    text: root.model.notice ?? ""
                }

                Button {
                    Layout.alignment: Qt.AlignTop
                    text: "Dismiss"
                    onClicked: root.model.dismissNotice()
                }
            }
        }

        // Made anew at each switch, so that each starts as its Part says (the dashboard with
        // its logs closed).
        Loader {
            id: content
            Layout.fillWidth: true
            Layout.fillHeight: true
            // By file, so that only the view shown is compiled.
            readonly property string file: root.model.wizard.showWizard ? "WizardView.qml"
                                                                 : "DashboardView.qml"
            onFileChanged: setSource(file, { model: root.model })
            Component.onCompleted: setSource(file, { model: root.model })
        }
    }

    Popup {
        id: sheet
        objectName: "settingsSheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 520
        height: 520
        padding: 0
        // The overlay is the window's, not this view's: the sheet takes the view's colours.
        palette: root.palette
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape

        Overlay.modal: Rectangle {
            color: Qt.rgba(0, 0, 0, 0.3)
        }
        onClosed: root.showSettings = false

        contentItem: FocusScope {
            focus: true
            // Return means "Close", the sheet's only default.
            Keys.onReturnPressed: root.showSettings = false
            Keys.onEnterPressed: root.showSettings = false

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                // A new screen at every opening, showing the model's values of then.
                Loader {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    active: sheet.visible
                    Component.onCompleted: setSource("SettingsView.qml", { model: root.model })
                }

                Hairline {}

                RowLayout {
                    Layout.fillWidth: true
                    Layout.margins: 10

                    Item { Layout.fillWidth: true }

                    Button {
                        id: closeButton
                        text: "Close"
                        highlighted: true
                        FocusRing { control: closeButton }
                        onClicked: root.showSettings = false
                    }
                }
            }
        }

        background: Rectangle {
            color: palette.window
            radius: 10
            border.width: 1
            border.color: Theme.tint(palette.windowText, 0.25)
        }
    }
}
