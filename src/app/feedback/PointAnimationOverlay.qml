import QtQuick
import QtQuick.Controls
import Quillmere

// The count-up overlay of an award, above every screen and dialog. Nothing behind it is
// dimmed and it takes no input.
Item {
    id: overlay
    objectName: "pointAnimationOverlay"
    parent: Overlay.overlay
    anchors.fill: parent
    z: 1000001
    visible: PointAnimation.showing

    PointAnimationWidget {
        anchors.fill: parent
    }
}
