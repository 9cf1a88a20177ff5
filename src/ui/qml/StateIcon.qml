import QtQuick
import QtQuick.Controls
import Harborly

// The symbol of one check state: a spinner while it runs, else a small picture.
Item {
    id: icon

    property int state: WizardTypes.CheckState.unknown

    readonly property bool running: state === WizardTypes.CheckState.running

    implicitWidth: 16
    implicitHeight: 16
    Accessible.role: Accessible.Graphic
    Accessible.name: {
        switch (icon.state) {
        case WizardTypes.CheckState.running: return "Checking"
        case WizardTypes.CheckState.ok: return "Passed"
        case WizardTypes.CheckState.warning: return "Warning"
        case WizardTypes.CheckState.failed: return "Failed"
        default: return "Not checked"
        }
    }

    BusyIndicator {
        anchors.fill: parent
        visible: icon.running
        running: visible
        padding: 0
        Accessible.name: icon.Accessible.name
    }

    Image {
        anchors.fill: parent
        visible: !icon.running
        sourceSize: Qt.size(icon.width * 2, icon.height * 2)
        smooth: true
        // Qt's shared picture cache never frees what it holds when the process ends, which
        // leak checkers report; these are small and quick to draw each time.
        cache: false
        source: {
            switch (icon.state) {
            case WizardTypes.CheckState.ok: return "icons/ok.svg"
            case WizardTypes.CheckState.warning: return "icons/warning.svg"
            case WizardTypes.CheckState.failed: return "icons/failed.svg"
            default: return "icons/unknown.svg"
            }
        }
    }
}
