import QtQuick
import Quillmere

// Rich text made of the styled runs the document prepared; plain runs take this item's style.
// It can be selected and copied.
SelectableText {
    width: parent ? parent.width : implicitWidth
    textFormat: TextEdit.RichText
}
