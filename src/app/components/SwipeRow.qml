import QtQuick
import QtQuick.Controls
import Quillmere

// A row that can be swiped right (green, "完成") and/or left (orange). Releasing past a third
// of the width reports the swipe; the row slides back and the lists redraw from the stores.
Item {
    id: root
    property bool allowRight: false
    property bool allowLeft: false
    property string leftLabel: "推迟"
    property string leftGlyph: "\ue8b5"
    property color leftColor: Theme.warning
    property color leftForeground: Theme.textOnAccent
    default property alias rowContent: holder.data
    signal swipedRight()
    signal swipedLeft()
    implicitHeight: holder.childrenRect.height
    clip: true

    // Built only while the row is moved, so resting rows stay cheap.
    Loader {
        anchors.fill: parent
        active: holder.x !== 0
        sourceComponent: Rectangle {
            radius: 12
            color: holder.x > 0 ? Theme.success : root.leftColor
            Row {
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: holder.x > 0 ? parent.left : undefined
                anchors.right: holder.x > 0 ? undefined : parent.right
                anchors.leftMargin: 20
                anchors.rightMargin: 20
                spacing: 6
                Icon {
                    glyph: holder.x > 0 ? "\ue5ca" : root.leftGlyph
                    size: 22
                    color: holder.x > 0 ? Theme.textOnAccent : root.leftForeground
                }
                Label {
                    visible: text !== ""
                    text: holder.x > 0 ? "完成" : root.leftLabel
                    color: holder.x > 0 ? Theme.textOnAccent : root.leftForeground
                    font.pixelSize: Theme.fontBodyLarge
                    font.bold: true
                }
            }
        }
    }

    Item {
        id: holder
        width: parent.width
        height: childrenRect.height
        Behavior on x { enabled: !swipe.active; NumberAnimation { duration: 180; easing.type: Easing.OutCubic } }
    }

    DragHandler {
        id: swipe
        target: null
        yAxis.enabled: false
        enabled: root.allowLeft || root.allowRight
        property real startX: 0
        onActiveChanged: {
            if (active)
                return
            const dx = holder.x
            holder.x = 0
            if (dx > root.width / 3 && root.allowRight)
                root.swipedRight()
            else if (dx < -root.width / 3 && root.allowLeft)
                root.swipedLeft()
        }
        onTranslationChanged: {
            let dx = translation.x
            if (dx > 0 && !root.allowRight) dx = 0
            if (dx < 0 && !root.allowLeft) dx = 0
            holder.x = dx
        }
    }
}
