import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Harborly

// Not built yet.
StepScaffold {
    id: screen

    required property AppModel model

    title: "Check your browser"
}
