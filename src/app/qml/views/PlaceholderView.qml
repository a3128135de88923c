import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillmere
import Quillmere.Core

// Stands in for a screen that this build does not have yet.
Page {
    property string screenName
    property var todoId
    background: Rectangle { color: Theme.pageBackground }
    header: ScreenHeader {
        ground: "transparent"
        ink: Theme.textHeading
        onBackClicked: Navigator.back()
    }
    Label {
        anchors.centerIn: parent
        text: "即将推出"
        color: Theme.textHint
        font.pixelSize: Theme.fontSubtitle
    }
}
