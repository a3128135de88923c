import QtQuick
import QtQuick.Controls
import Quillmere

// A markdown text drawn block under block. It does not scroll by itself and takes the height of
// its content; the container scrolls. Parsed again whenever `source` changes (streamed answers).
Column {
    id: root

    property string source: ""
    property int fontSize: 16

    // The default text style where the renderer stands, read from a label placed here.
    readonly property color defaultColor: styleProbe.color
    readonly property int defaultFontSize: styleProbe.font.pixelSize > 0 ? styleProbe.font.pixelSize : 14
    readonly property string textFamily: Theme.fontFamily
    readonly property string codeFamily: Theme.codeFamily

    readonly property alias document: document

    Label {
        id: styleProbe
        visible: false
        width: 0
        height: 0
    }

    MarkdownDocument {
        id: document
        source: root.source
        fontSize: root.fontSize
        defaultColor: root.defaultColor
        codeBackground: Theme.markdownCodeFace
    }

    Repeater {
        model: document.nodes
        delegate: MarkdownBlock {
            width: root.width
            node: modelData
            depth: 0
            renderer: root
        }
    }
}
