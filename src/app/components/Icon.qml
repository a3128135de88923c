import QtQuick
import QtQuick.Controls
import Quillmere

// One glyph of the icon font: `glyph` is its code point ("\ue5ca", check), `size` its height in
// pixels; the colour is the label's, the style's foreground unless set.
Label {
    property string glyph
    property real size: 24
    text: glyph
    font.family: Theme.iconFamily
    font.pixelSize: size
}
