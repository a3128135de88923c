import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// One step of the detail screen's tree: its check box (which does not react), its text and,
// for a step with nested steps, the arrow of its group. The model gives the rows of the tree
// in order with their depth; a tap on a group row asks the model to open or close it.
ItemDelegate {
    id: tile
    required property int index
    required property string content
    required property bool complete
    required property int depth
    required property bool expandable
    required property bool expanded
    property color accent
    signal toggleRequested(int row)

    objectName: "subtaskTile_" + index
    // Only groups react; a plain step is just a line, whose text can be selected and copied.
    hoverEnabled: expandable
    focusPolicy: expandable ? Qt.StrongFocus : Qt.NoFocus
    Accessible.name: content
    leftPadding: 8 + depth * 24
    rightPadding: 8
    topPadding: 6
    bottomPadding: 6
    onClicked: if (tile.expandable) tile.toggleRequested(tile.index)

    contentItem: RowLayout {
        spacing: 12
        Icon {
            objectName: "subtaskCheck"
            glyph: tile.complete ? "\ue834" : "\ue835"
            size: 22
            color: tile.complete ? tile.accent : Theme.iconMuted
        }
        SelectableText {
            objectName: "subtaskText"
            // A group's text leaves the press to the row, which opens or closes the group.
            enabled: !tile.expandable
            text: tile.content
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontBody
            font.strikeout: tile.complete
            color: tile.complete ? Theme.textHint : Theme.textBody
            Layout.fillWidth: true
        }
        Icon {
            objectName: "subtaskArrow"
            visible: tile.expandable
            glyph: "\ue5cf"
            size: 22
            color: Theme.textSecondary
            rotation: tile.expanded ? 180 : 0
            Behavior on rotation { NumberAnimation { duration: 150 } }
        }
    }
}
