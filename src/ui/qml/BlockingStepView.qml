import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// Step 5: the blocking test and its last result, which stays in view while a new test runs.
StepScaffold {
    id: screen

    required property AppModel model

    title: "Test blocking"
    subtitle: "The test looks up a tracker domain that Pi-hole's default list blocks, and a normal one. On the very first start Pi-hole downloads its block lists, which takes about a minute."

    TestButton {
        id: test
        title: "Test"
        busy: screen.model.tests.testingBlocking
        action: () => screen.model.tests.runBlockingTest()
    }

    Repeater {
        model: screen.model.tests.blockingRows

        CheckRowView {
            required property var modelData
            row: modelData
        }
    }

    Note {
        visible: text !== ""
        text: screen.model.tests.blockingTest?.note ?? ""
    }
}
