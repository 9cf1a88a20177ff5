import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// The heading of a part of a screen.
Label {
    Layout.fillWidth: true
    font: Theme.headline
    wrapMode: Text.Wrap
    Accessible.role: Accessible.Heading
}
