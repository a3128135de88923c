import QtQuick
import Quillmere

// Rich text made of the styled runs the document prepared; plain runs take this item's style.
Text {
    width: parent ? parent.width : implicitWidth
    textFormat: Text.RichText
    wrapMode: Text.Wrap
    font.family: Theme.fontFamily
}
