import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// Not built yet.
Item {
    id: view

    required property AppModel model
}
