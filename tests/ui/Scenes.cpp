#include "Scenes.h"

namespace Scenes {

QString operationBox()
{
    return QStringLiteral(R"(
ColumnLayout {
    required property OperationRunner runner
    spacing: 0
    OperationLogView { objectName: "box"; op: runner }
    Item { objectName: "below"; Layout.fillWidth: true; Layout.preferredHeight: 10 }
    Item { Layout.fillHeight: true }
}
)");
}

QString scaffold()
{
    return QStringLiteral(R"(
StepScaffold {
    title: "Test blocking"
    Button { objectName: "first"; text: "Test" }
    Label { objectName: "second"; text: "Below" }
}
)");
}

QString longScaffold()
{
    return QStringLiteral(R"(
StepScaffold {
    title: "Check this Mac"
    subtitle: "Harborly looks at this Mac's processor, its system version, Homebrew, the ports Pi-hole needs and whether a Docker engine already answers."
    Repeater {
        model: 12
        Button { required property int index; text: "Button " + (index + 1) }
    }
}
)");
}

QString checkRows()
{
    return QStringLiteral(R"(
ColumnLayout {
    required property AppModel model
    Repeater {
        model: parent.model.checks.systemChecks
        CheckRowView { required property var modelData; row: modelData }
    }
    Item { Layout.fillHeight: true }
}
)");
}

QString testButton()
{
    return QStringLiteral(R"(
Item {
    required property AppModel model
    property int calls: 0
    TestButton {
        title: "Test"
        busy: parent.model.tests.testingBlocking
        action: () => ++parent.calls
    }
}
)");
}

QString logPane()
{
    return QStringLiteral(R"(
ColumnLayout {
    LogTextView { objectName: "pane"; Layout.preferredHeight: 160 }
    Item { Layout.fillHeight: true }
}
)");
}

QString portsPanel()
{
    return QStringLiteral(R"(
ColumnLayout {
    required property AppModel model
    PortsPanel {
        objectName: "panel"
        model: parent.model
    }
    Item { Layout.fillHeight: true }
}
)");
}

QString gallery()
{
    return QStringLiteral(R"(
StepScaffold {
    id: screen
    required property AppModel model
    required property OperationRunner runner
    title: "Install Colima and Docker, then start the Pi-hole container on this Mac"
    subtitle: "Harborly installs Colima and the Docker command-line tool with Homebrew, starts a small Linux machine and runs Pi-hole in it, on 127.0.0.1 only."
    TestButton { title: "Test"; action: () => {} }
    TestButton { title: "Run tests again"; busy: true; action: () => {} }
    Repeater {
        model: screen.model.checks.systemChecks
        CheckRowView { required property var modelData; row: modelData }
    }
    OperationLogView { op: screen.runner }
    PortsPanel { model: screen.model }
}
)");
}

} // namespace Scenes
