import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// The wizard's frame: the step list, the current step's screen and the navigation bar under it.
Item {
    id: view

    required property AppModel model

    readonly property int stepCount: model.wizard.stepCount
    readonly property int step: model.wizard.step
    readonly property bool onLastStep: step >= stepCount - 1

    // What "Next" does; nothing on the last step, which has no "Next".
    function next() {
        if (!onLastStep)
            model.wizard.go(step + 1)
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // Scrolls when the banner leaves the wizard less room than the rows need, so that the
        // navigation bar stays in the window.
        ScrollArea {
            id: stepFlick
            objectName: "stepList"
            Layout.preferredWidth: 250
            Layout.maximumWidth: 250
            Layout.fillHeight: true
            body: stepColumn

            ColumnLayout {
                id: stepColumn
                x: 12
                y: 12
                width: stepFlick.width - 2 * x
                spacing: 4

                Repeater {
                    model: view.stepCount

                    AbstractButton {
                        id: row

                        required property int index
                        readonly property bool current: index === view.step
                        readonly property bool done: view.model.wizard.doneSteps[index] === true

                        objectName: "stepRow" + index
                        Layout.fillWidth: true
                        topPadding: 6
                        bottomPadding: 6
                        leftPadding: 8
                        rightPadding: 8
                        focusPolicy: Qt.StrongFocus
                        text: (index + 1) + ". " + view.model.wizard.stepTitles[index]
                        Accessible.role: Accessible.Button
                        Accessible.name: text + (done ? ", done" : "") + (current ? ", current step" : "")
                        onClicked: view.model.wizard.go(index)

                        contentItem: RowLayout {
                            spacing: 8

                            Image {
                                objectName: "stepIcon"
                                Layout.preferredWidth: 16
                                Layout.preferredHeight: 16
                                Layout.alignment: Qt.AlignTop
                                sourceSize: Qt.size(32, 32)
                                cache: false
                                source: row.done ? "icons/ok.svg"
                                                 : row.current ? "icons/step-current.svg"
                                                               : "icons/unknown.svg"
                                Accessible.role: Accessible.Graphic
                                Accessible.name: row.done ? "Done" : row.current ? "Current step"
                                                                                  : "Not done"
                            }

                            Label {
                                Layout.fillWidth: true
                                text: row.text
                                font.bold: row.current
                                wrapMode: Text.Wrap
                            }
                        }

                        background: Rectangle {
                            radius: 6
                            color: row.current ? Theme.tint(row.palette.highlight, 0.15) : "transparent"
                            border.width: row.visualFocus ? 2 : 0
                            border.color: row.palette.highlight
                        }
                    }
                }
            }
        }

        Hairline { vertical: true }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // A new screen at every visit, so that a screen that starts work when it comes into
            // view does so each time.
            Loader {
                id: screenLoader
                objectName: "stepScreen"
                Layout.fillWidth: true
                Layout.fillHeight: true
            }

            Hairline {}

            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 12

                Button {
                    text: "Back"
                    enabled: view.step > 0
                    onClicked: view.model.wizard.go(view.step - 1)
                }

                Item { Layout.fillWidth: true }

                Label {
                    text: "Step " + (view.step + 1) + " of " + view.stepCount
                    color: Theme.secondary(palette)
                }

                Item { Layout.fillWidth: true }

                Button {
                    id: nextButton
                    visible: !view.onLastStep
                    text: "Next"
                    highlighted: true
                    onClicked: view.next()

                    FocusRing { control: nextButton }
                }
            }
        }
    }

    ReturnShortcut { button: nextButton }

    // By file rather than as inline components, so that only the screen shown is compiled:
    // the window comes up sooner.
    readonly property var screenFiles: [
        "WelcomeStepView.qml", "ChecksStepView.qml", "InstallStepView.qml",
        "PiholeStepView.qml", "BlockingStepView.qml", "DNSStepView.qml", "BrowserStepView.qml",
        "DoneStepView.qml"
    ]
    function showScreen() {
        const index = view.step >= 0 && view.step < view.stepCount - 1 ? view.step
                                                                       : view.stepCount - 1
        screenLoader.setSource(screenFiles[index], { model: view.model })
    }
    onStepChanged: showScreen()
    Component.onCompleted: showScreen()
}
