import QtQuick
import QtQuick.Controls
import Quillmere

// Everything a moment of praise draws over the window: confetti over the whole window and the
// count-up card above it, both above every screen and dialog. Put one in the window's root.
Item {
    id: layer
    objectName: "feedbackLayer"
    parent: Overlay.overlay
    anchors.fill: parent
    z: 1000000

    ConfettiView {
        objectName: "confettiView"
        anchors.fill: parent
        controller: ConfettiController
        visible: ConfettiController.active
    }
    PointAnimationOverlay {
        parent: layer
    }
}
