import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// A collapsible card of task rows with a count badge; hidden when it has no rows.
Item {
    id: group
    required property var rows
    required property var actions
    property string title
    property int kind: HomeViewModel.LaterGroup
    // The rows' names start with it ("laterRow_12").
    readonly property string rowPrefix: kind === HomeViewModel.CompletedGroup ? "completed" : "later"
    property bool expanded: false
    signal restore(var id)

    visible: rows.count > 0
    implicitHeight: visible ? card.height : 0

    Rectangle {
        id: card
        x: 16
        width: parent.width - 32
        height: body.implicitHeight + 8
        radius: 20
        color: Theme.cardBackground

        ColumnLayout {
            id: body
            width: parent.width
            spacing: 0
            Item {
                objectName: group.objectName + "Header"
                Layout.fillWidth: true
                Layout.preferredHeight: 52
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 8
                    Label { text: group.title; font.pixelSize: Theme.fontBodyLarge; font.bold: true; color: Theme.textBody }
                    Rectangle {
                        objectName: group.objectName + "Badge"
                        radius: 9
                        color: Theme.badgeBackground
                        implicitWidth: Math.max(22, badge.implicitWidth + 12)
                        implicitHeight: 20
                        Label { id: badge; anchors.centerIn: parent; text: group.rows.count; font.pixelSize: Theme.fontCaption; color: Theme.textSecondary }
                    }
                    Item { Layout.fillWidth: true }
                    Icon {
                        glyph: group.expanded ? "\ue5ce" : "\ue5cf"
                        size: 24
                        color: Theme.textHint
                    }
                }
                Tappable {
                    objectName: group.objectName + "Toggle"
                    name: group.title + (group.expanded ? "，已展开" : "，已收起")
                    onActivated: group.expanded = !group.expanded
                }
            }
            Repeater {
                model: group.expanded ? group.rows : null
                delegate: SwipeRow {
                    id: groupRow
                    required property var todoId
                    required property var row
                    required property string timeText
                    objectName: group.rowPrefix + "Row_" + todoId
                    Layout.fillWidth: true
                    Layout.preferredHeight: 64
                    allowLeft: group.kind === HomeViewModel.LaterGroup
                    leftLabel: "恢复今日"
                    leftGlyph: "\ue430"
                    opacity: group.kind === HomeViewModel.CompletedGroup ? 0.7 : 1
                    onSwipedLeft: group.restore(todoId)

                    Rectangle {
                        width: groupRow.width
                        height: 64
                        color: Theme.cardBackground
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 8
                            spacing: 4
                            Label {
                                objectName: "completeTime"
                                visible: group.kind === HomeViewModel.CompletedGroup
                                text: groupRow.timeText
                                font.pixelSize: Theme.fontCaption
                                color: Theme.textHint
                            }
                            TodoListItem {
                                Layout.fillWidth: true
                                actions: group.actions
                                row: groupRow.row
                            }
                        }
                    }
                }
            }
        }
    }
}
