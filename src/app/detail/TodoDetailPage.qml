import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

// A task's detail, pushed on the navigator as "TodoDetailPage" with the property todoId. It is
// drawn from the task as it was when the screen opened and changes nothing.
Page {
    id: page
    objectName: "todoDetailPage"
    // The screen's name to a screen reader.
    Accessible.name: "任务详情"
    property string screenName
    property var todoId
    property alias viewModel: vm

    TodoDetailViewModel { id: vm; todoId: page.todoId }

    background: Rectangle { color: Theme.pageBackground }

    header: ScreenHeader {
        backName: "detailBack"
        title: "任务详情"
        titleSize: Theme.fontSubtitle
        onBackClicked: Navigator.back()
    }

    // A date with its icon and label, small enough for two side by side.
    component DateBadge: Rectangle {
        id: badge
        property string glyph
        property color glyphColor
        property string label
        property string value
        implicitWidth: badgeRow.implicitWidth + 24
        implicitHeight: badgeRow.implicitHeight + 16
        radius: 10
        color: Theme.cardBackground
        border.color: Theme.border
        RowLayout {
            id: badgeRow
            anchors.centerIn: parent
            spacing: 8
            Icon {
                glyph: badge.glyph
                size: 20
                color: badge.glyphColor
            }
            ColumnLayout {
                spacing: 2
                Label { text: badge.label; font.pixelSize: Theme.fontCaption; color: Theme.textSecondary }
                Label {
                    objectName: badge.objectName + "Value"
                    text: badge.value
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textBody
                }
            }
        }
    }

    Flickable {
        id: flick
        objectName: "detailFlick"
        Keys.onPressed: function (event) { event.accepted = ListKeys.scroll(flick, event.key) }
        anchors.fill: parent
        contentHeight: column.implicitHeight + 40
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            visible: vm.found
            x: 20
            y: 20
            width: flick.width - 40
            spacing: 16

            SelectableText {
                objectName: "detailTitle"
                text: vm.title
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontHeadline
                font.bold: true
                color: Theme.textTitle
                Layout.fillWidth: true
            }

            Rectangle {
                objectName: "detailNote"
                visible: vm.hasNote
                Layout.fillWidth: true
                implicitHeight: noteColumn.implicitHeight + 28
                radius: 12
                color: Theme.cardBackground
                border.color: Theme.border
                clip: true
                Rectangle {
                    objectName: "detailNoteEdge"
                    width: 4
                    anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
                    color: vm.accentColor
                }
                ColumnLayout {
                    id: noteColumn
                    anchors { left: parent.left; right: parent.right; top: parent.top; margins: 14; leftMargin: 18 }
                    spacing: 6
                    Label {
                        text: "备注"
                        font.pixelSize: Theme.fontSmall
                        font.bold: true
                        color: Theme.textSecondary
                    }
                    SelectableText {
                        objectName: "detailNoteText"
                        text: vm.note
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.fontBody
                        color: Theme.textBody
                        Layout.fillWidth: true
                    }
                }
            }

            Flow {
                objectName: "detailDates"
                visible: vm.createdText !== "" || vm.completedText !== ""
                Layout.fillWidth: true
                spacing: 10
                DateBadge {
                    objectName: "detailCreated"
                    visible: vm.createdText !== ""
                    glyph: "\ue916"
                    glyphColor: Theme.blueGrey
                    label: "创建时间"
                    value: vm.createdText
                }
                DateBadge {
                    objectName: "detailCompleted"
                    visible: vm.completedText !== ""
                    glyph: "\ue86c"
                    glyphColor: vm.accentColor
                    label: "完成时间"
                    value: vm.completedText
                }
            }

            // A task without steps can be started from here: its focus session opens on top.
            Button {
                id: startNow
                objectName: "detailStartNow"
                // What a screen reader says for the drawn face.
                Accessible.name: "马上开始"
                visible: vm.canStartNow
                Layout.fillWidth: true
                implicitHeight: 52
                contentItem: Item { Row {
                    anchors.centerIn: parent
                    spacing: 8
                    Icon {
                        glyph: "\ue037"
                        size: 22
                        color: Theme.textOnDarkButton
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Label {
                        text: "马上开始"
                        font.pixelSize: Theme.fontInput
                        font.bold: true
                        color: Theme.textOnDarkButton
                        anchors.verticalCenter: parent.verticalCenter
                    }
                } }
                background: Rectangle { radius: 12; color: Theme.darkButton; opacity: startNow.down ? 0.85 : 1 }
                onClicked: vm.startNow()
            }

            Label {
                objectName: "detailSubtasksHeading"
                visible: vm.hasSubtasks
                text: "子任务"
                font.pixelSize: Theme.fontSubtitle
                font.bold: true
                color: Theme.textHeading
                Layout.topMargin: 8
            }

            Column {
                objectName: "detailSubtasks"
                visible: vm.hasSubtasks
                Layout.fillWidth: true
                Repeater {
                    model: vm.subtasks
                    delegate: RecursiveSubtaskTile {
                        width: parent ? parent.width : 0
                        accent: vm.accentColor
                        onToggleRequested: row => vm.subtasks.toggle(row)
                    }
                }
            }
        }
    }
}
