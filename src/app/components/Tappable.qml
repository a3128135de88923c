import QtQuick
import QtQuick.Controls
import Quillmere

// What makes a drawn item (a card's action, a tab, a link) a control: a tap, the Tab key's stop
// with a focus ring, Enter and Space, an accessible name and role, and a tooltip when `tip` is
// set. It lies over its parent; the window draws the focus ring (KeyboardViewModel).
Item {
    id: tappable
    property string name
    property string tip
    property int role: Accessible.Button
    readonly property alias pressed: tap.pressed
    readonly property alias hovered: hover.hovered
    signal activated()

    anchors.fill: parent
    activeFocusOnTab: enabled && visible

    Accessible.role: role
    Accessible.name: name
    Accessible.focusable: true
    Accessible.onPressAction: tappable.activated()

    Keys.onPressed: function (event) {
        if (event.isAutoRepeat || event.modifiers !== Qt.NoModifier && event.modifiers !== Qt.KeypadModifier)
            return
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            event.accepted = true
            tappable.activated()
        }
    }

    TapHandler { id: tap; onTapped: tappable.activated() }
    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    ToolTip.visible: tip.length > 0 && (hover.hovered || tappable.activeFocus)
    ToolTip.text: tip
    ToolTip.delay: 600
}
