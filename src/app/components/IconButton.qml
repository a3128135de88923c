import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillmere

// A flat button that shows one glyph of the icon font, with the style's tap area and ripple.
// `compact` makes it the small square of a card's row: 36 × 36, corners of 12, the glyph at 18,
// on `ground`. `label` names it: the screen reader's name and the tooltip of a glyph alone.
ToolButton {
    id: root
    property string glyph
    property string label
    property bool compact: false
    property int glyphSize: compact ? 18 : 24
    // The style's foreground unless a screen asks for another colour.
    property color glyphColor: compact ? Theme.textSecondary : Material.foreground
    property color ground: "transparent"

    implicitWidth: compact ? 36 : Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                           implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: compact ? 36 : Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                            implicitContentHeight + topPadding + bottomPadding)

    Accessible.name: label
    ToolTip.visible: label.length > 0 && (hovered || visualFocus)
    ToolTip.text: label
    ToolTip.delay: 600


    // Under the style's ripple.
    Rectangle {
        visible: root.compact
        anchors.fill: parent
        z: -2
        radius: 12
        color: root.ground
    }

    contentItem: Icon {
        glyph: root.glyph
        size: root.glyphSize
        color: root.glyphColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
