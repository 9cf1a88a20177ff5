#include "SetupScenes.h"

namespace SetupScenes {

QString screen(const QString &type) { return type + QStringLiteral(" {}\n"); }

QString checksVisits()
{
    return QStringLiteral(R"(
Item {
    id: frame
    required property AppModel model
    property bool shown: true
    Loader {
        anchors.fill: parent
        active: frame.shown
        sourceComponent: Component { ChecksStepView { model: frame.model } }
    }
}
)");
}

} // namespace SetupScenes
