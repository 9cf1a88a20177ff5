import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// Step 2: the rows of the Mac check, the taken ports, and the button that checks again.
StepScaffold {
    id: screen

    required property AppModel model

    readonly property bool checking: model.checks.checking

    title: "Check this Mac"
    subtitle: "These checks only look; they change nothing."

    // Each visit makes a new screen: the first one checks by itself, later ones keep the rows.
    Component.onCompleted: {
        if (model.checks.systemChecks.length === 0)
            model.checks.runSystemChecks()
    }

    Repeater {
        model: screen.model.checks.systemChecks

        CheckRowView {
            required property var modelData
            row: modelData
        }
    }

    PortsPanel {
        model: screen.model
    }

    RowLayout {
        TestButton {
            title: "Test (run the checks again)"
            busy: screen.checking
            action: () => screen.model.checks.runSystemChecks()
        }
    }
}
