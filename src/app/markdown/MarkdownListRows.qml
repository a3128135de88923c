import QtQuick
import Quillmere

// A bullet, numbered or check list: one row per item, indented by 6 × depth. Each row holds its
// marker and a column with the item's text and, under it, its nested lists one level deeper.
Column {
    id: list

    property var node: ({})
    property int depth: 0
    property Item renderer

    objectName: "markdownList_" + (node.type || "")
    leftPadding: 6 * depth

    Repeater {
        model: list.node.items
        delegate: Item {
            id: row
            objectName: "markdownRow"
            required property var modelData
            width: list.width - list.leftPadding
            implicitHeight: Math.max(content.height, marker.y + marker.height)

            Item {
                id: marker
                objectName: "markdownMarker"
                width: markerLoader.item ? markerLoader.item.implicitWidth : 0
                height: markerLoader.item ? markerLoader.item.implicitHeight : 0
                y: {
                    if (list.node.type === "ul")
                        return 12
                    if (!markerLoader.item)
                        return 0
                    // Numbers share the text's baseline; check icons sit 2 pixels lower.
                    const shift = list.node.type === "todo" ? 2 : 0
                    return itemText.y + itemText.baselineOffset + shift - markerLoader.item.baselineOffset
                }
                Loader {
                    id: markerLoader
                    sourceComponent: list.node.type === "ul" ? bullet
                                   : list.node.type === "ol" ? number : check
                }
            }

            Column {
                id: content
                x: marker.width + 5
                width: row.width - x

                MarkdownRichText {
                    id: itemText
                    topPadding: 2
                    bottomPadding: 2
                    text: row.modelData.html
                    color: Theme.markdownText
                    font.pixelSize: list.renderer.fontSize
                }

                Repeater {
                    model: row.modelData.children
                    delegate: Loader {
                        required property var modelData
                        width: content.width
                        Component.onCompleted: setSource("MarkdownBlock.qml", {
                            node: modelData, depth: list.depth + 1, renderer: list.renderer
                        })
                    }
                }
            }

            Component {
                id: bullet
                Rectangle {
                    objectName: "markdownBullet"
                    implicitWidth: 5
                    implicitHeight: 5
                    radius: 2.5
                    color: list.renderer.defaultColor
                }
            }
            Component {
                id: number
                Text {
                    objectName: "markdownNumber"
                    text: row.modelData.marker
                    font.family: list.renderer.textFamily
                    font.pixelSize: list.renderer.fontSize
                    color: list.renderer.defaultColor
                }
            }
            Component {
                id: check
                Icon {
                    objectName: row.modelData.checked ? "markdownChecked" : "markdownUnchecked"
                    // check / check_box_outline_blank
                    glyph: row.modelData.checked ? "\ue5ca" : "\ue835"
                    size: list.renderer.fontSize
                    color: row.modelData.checked ? Theme.success : Theme.info
                }
            }
        }
    }
}
