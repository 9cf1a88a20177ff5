import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// A grey remark in small type, under or beside what it explains.
Label {
    Layout.fillWidth: true
    font: Theme.callout
    color: Theme.secondary(palette)
    wrapMode: Text.Wrap
}
