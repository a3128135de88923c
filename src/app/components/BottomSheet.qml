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
    interactive: dragToClose
    // The drawer's own Esc would take the key and do nothing while it is not interactive.
    closePolicy: interactive ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.NoAutoClose
    dragMargin: 0

    // A sheet that cannot be dragged is not interactive to the drawer, which then closes it
    // neither on Esc nor on a tap outside; the guard does, while it is the sheet in front.
    SheetGuard {
        sheet: sheet.contentItem ? sheet.contentItem.parent : null
        active: sheet.opened && !sheet.interactive && sheet.activeFocus
        onCloseRequested: sheet.close()
    }

    Overlay.modal: ModalDim {
        color: sheet.themeDim ? Theme.modalDim : sheet.Material.backgroundDimColor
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
