import QtQuick
import QtQuick.Controls
import Quillmere

// The grip of a row that the user drags to another place in its list. Rows move only by it.
// While it is held, `offset` follows the pointer (the row draws itself moved by it); when it is
// let go it reports once where the row ends: `moved(from, to)`, `to` being the row's final
// position, rounded to the nearest row and kept inside the list. A drop where the row started,
// or a cancelled drag, reports nothing. What a move changes is up to the list's view model.
Icon {
    id: handle
    // The row's position in its list, the number of rows, and the distance from one row's top
    // to the next (row height and spacing).
    required property int position
    required property int count
    required property real stride
    // How far the grip reaches beyond its glyph, for a finger or an imprecise pointer.
    property real reach: 0
    property int glyphSize: 24
    property color glyphColor: Theme.iconMuted
    readonly property bool dragging: area.pressed
    readonly property real offset: area.pressed ? area.pointerY - area.startY : 0
    signal moved(int from, int to)

    glyph: "\ue945" // drag_indicator
    size: glyphSize
    color: glyphColor

    MouseArea {
        id: area
        anchors.fill: parent
        anchors.margins: -handle.reach
        // Neither the list's flick nor a row's swipe takes the drag over.
        preventStealing: true
        cursorShape: Qt.SizeVerCursor
        // Pointer heights in the window: the grip moves with its row, the window does not.
        property real startY: 0
        property real pointerY: 0
        onPressed: function (mouse) {
            startY = mapToItem(null, mouse.x, mouse.y).y
            pointerY = startY
        }
        onPositionChanged: function (mouse) { pointerY = mapToItem(null, mouse.x, mouse.y).y }
        onReleased: function (mouse) {
            const distance = mapToItem(null, mouse.x, mouse.y).y - startY
            const from = handle.position
            const to = Math.max(0, Math.min(handle.count - 1, Math.round(from + distance / handle.stride)))
            if (to !== from)
                handle.moved(from, to)
        }
    }
}
