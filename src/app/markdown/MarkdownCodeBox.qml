import QtQuick
import QtQuick.Controls
import Quillmere

// A code block: one line per source line, scrolling sideways instead of wrapping.
Item {
    id: codeBlock

    property string code: ""
    property Item renderer

    implicitHeight: box.height + 8

    Rectangle {
        id: box
        y: 4
        width: parent.width
        height: flick.height + 16
        color: Theme.subtleSurface
        border.width: 1
        border.color: Theme.border
        radius: 4

        Flickable {
            id: flick
            objectName: "markdownCodeScroller"
            x: 8
            y: 8
            width: parent.width - 16
            height: codeText.height
            contentWidth: codeText.width
            contentHeight: codeText.height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.horizontal: ScrollBar { policy: flick.contentWidth > flick.width ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

            Text {
                id: codeText
                objectName: "markdownCodeText"
                text: codeBlock.code
                textFormat: Text.PlainText
                wrapMode: Text.NoWrap
                font.family: codeBlock.renderer.codeFamily
                font.pixelSize: codeBlock.renderer.defaultFontSize
                color: codeBlock.renderer.defaultColor
            }
        }
    }
}
