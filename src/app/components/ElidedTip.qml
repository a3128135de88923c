import QtQuick
import QtQuick.Controls

// Put inside a label that elides: while its text is cut, pointing at it shows the whole text.
Item {
    id: tip
    readonly property Item label: parent
    anchors.fill: parent
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && !!label && label.truncated
    ToolTip.text: label ? label.text : ""
    ToolTip.delay: 600
}
