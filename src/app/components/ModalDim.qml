import QtQuick
import Quillmere

// What a modal sheet or dialog lays over the window behind it: the style's own dim follows the
// page colour, which lightens a dark window instead of darkening it.
Rectangle {
    color: Theme.modalDim
    Behavior on opacity { NumberAnimation { duration: 150 } }
}
