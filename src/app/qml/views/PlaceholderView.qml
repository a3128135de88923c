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
    header: ToolBar {
        Material.background: "transparent"
        Material.elevation: 0
        Material.foreground: "#2D3344"
        ToolButton {
            text: "\ue5c4"
            font.family: Theme.iconFamily
            font.pixelSize: 24
            onClicked: Navigator.back()
        }
    }
    Label {
        anchors.centerIn: parent
        text: "即将推出"
        color: "#9E9E9E"
        font.pixelSize: 18
    }
}
