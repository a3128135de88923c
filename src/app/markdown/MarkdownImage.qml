import QtQuick

// A picture from an http(s) address, aligned to the top left; its markdown text when it cannot
// be loaded (or when the address is of another kind, which is never fetched).
Item {
    id: imageBlock

    property var node: ({})
    property Item renderer

    readonly property bool failed: !node.loadable || picture.status === Image.Error
    implicitHeight: picture.status === Image.Ready ? picture.height : (failed ? fallback.implicitHeight : 0)

    Image {
        id: picture
        objectName: "markdownPicture"
        source: imageBlock.node.loadable ? imageBlock.node.src : ""
        visible: status === Image.Ready
        asynchronous: true
        fillMode: Image.PreserveAspectFit
        // Natural size, but never wider than the view.
        width: Math.min(implicitWidth, imageBlock.width)
        height: implicitWidth > 0 ? implicitHeight * width / implicitWidth : 0
    }

    Text {
        id: fallback
        objectName: "markdownImageFallback"
        visible: imageBlock.failed
        width: imageBlock.width
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: imageBlock.node.fallback || ""
        font.family: imageBlock.renderer.textFamily
        font.pixelSize: imageBlock.renderer.defaultFontSize
        color: imageBlock.renderer.defaultColor
    }
}
