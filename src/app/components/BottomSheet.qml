import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillmere

// A modal sheet that rises from the bottom of the window, its upper corners rounded. Esc or a tap
// outside closes it (the sheet takes the keyboard focus when it opens, so Esc reaches it before
// the screen behind); a downward drag too when `dragToClose`, never an edge swipe: each sheet is
// opened by its own button. The user of a sheet sets its height.
Drawer {
    id: sheet
    property int cornerRadius: 24
    property bool dragToClose: true
    // The window's own dim (darker in both palettes) instead of the style's.
    property bool themeDim: false

    parent: Overlay.overlay
    edge: Qt.BottomEdge
    width: parent ? parent.width : 500
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    interactive: dragToClose
    dragMargin: 0

    Overlay.modal: ModalDim {
        color: sheet.themeDim ? Theme.modalDim : sheet.Material.backgroundDimColor
        // A sheet that cannot be dragged is not interactive to the drawer, which then ignores
        // taps outside it: the dim takes them instead.
        MouseArea {
            anchors.fill: parent
            enabled: !sheet.interactive
            onPressed: sheet.close()
        }
    }

    background: Item {
        Rectangle {
            anchors.fill: parent
            radius: sheet.cornerRadius
            color: Theme.sheetBackground
        }
        Rectangle { // square lower corners
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: sheet.cornerRadius
            color: Theme.sheetBackground
        }
    }
}
