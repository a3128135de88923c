import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillmere

// A flat button that shows one glyph of the icon font, with the style's round tap area and ripple.
ToolButton {
    id: root
    property string glyph
    property int glyphSize: 24
    // The style's foreground unless a screen asks for another colour.
    property color glyphColor: Material.foreground
    contentItem: Label {
        text: root.glyph
        font.family: Theme.iconFamily
        font.pixelSize: root.glyphSize
        color: root.glyphColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
