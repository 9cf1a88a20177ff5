#include "DashboardScenes.h"

namespace DashboardScenes {

QString dashboard()
{
    return QStringLiteral(R"(
DashboardView { objectName: "dashboard" }
)");
}

QString logs()
{
    return QStringLiteral(R"(
ColumnLayout {
    required property AppModel model
    LogsPanel { objectName: "logs"; Layout.fillWidth: true; model: parent.model }
    Item { Layout.fillHeight: true }
}
)");
}

} // namespace DashboardScenes
