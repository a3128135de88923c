import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Quillmere

// A small square icon button: 36 × 36, corners of 12, the glyph at 18, a ripple on tap.
AbstractButton {
    id: root
    property string glyph
    property color glyphColor: Theme.textSecondary
    property color ground: "transparent"
    implicitWidth: 36
    implicitHeight: 36
    background: Rectangle {
        radius: 12
        color: root.ground
        clip: true
        Ripple {
            anchors.fill: parent
            clipRadius: 12
            pressed: root.pressed
            active: root.down || root.visualFocus || root.hovered
            color: Qt.rgba(root.glyphColor.r, root.glyphColor.g, root.glyphColor.b, 0.18)
        }
    }
    contentItem: Label {
        text: root.glyph
        font.family: Theme.iconFamily
        font.pixelSize: 18
        color: root.glyphColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
