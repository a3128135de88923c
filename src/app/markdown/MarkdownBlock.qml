import QtQuick
import QtQuick.Controls
import Quillmere

// One block of a rendered markdown text, chosen by the node's kind.
Item {
    id: block

    property var node: ({})
    property int depth: 0
    property Item renderer

    objectName: "markdown_" + (node.type || "")
    implicitHeight: loader.item ? loader.item.implicitHeight : 0

    Loader {
        id: loader
        width: block.width
        sourceComponent: {
            switch (block.node.type) {
            case "header": return headerView
            case "paragraph": return paragraphView
            case "code": return codeView
            case "image": return imageView
            case "ul":
            case "ol":
            case "todo": return listView
            case "hr": return ruleView
            default: return null // list items are drawn by their list
            }
        }
    }

    Component {
        id: headerView
        MarkdownRichText {
            topPadding: 4
            bottomPadding: 4
            text: block.node.html
            color: Theme.markdownHeading(block.node.level)
            font.pixelSize: 16
            font.weight: 700
        }
    }

    Component {
        id: paragraphView
        MarkdownRichText {
            topPadding: 2
            bottomPadding: 2
            text: block.node.html
            color: Theme.markdownText
            font.pixelSize: block.renderer.fontSize
        }
    }

    Component {
        id: codeView
        MarkdownCodeBox {
            code: block.node.code
            renderer: block.renderer
        }
    }

    Component {
        id: imageView
        MarkdownImage {
            node: block.node
            renderer: block.renderer
        }
    }

    Component {
        id: listView
        MarkdownListRows {
            node: block.node
            depth: block.depth
            renderer: block.renderer
        }
    }

    Component {
        id: ruleView
        Item {
            objectName: "markdownRule"
            implicitHeight: 20
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: 1
                color: Theme.markdownRule
            }
        }
    }
}
