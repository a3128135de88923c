import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere
import Quillmere.Core

// The task page: dashboard card, "现在做" (reorderable), the later and completed groups.
Item {
    id: page
    objectName: "taskPage"
    required property var model
    required property var actions
    readonly property int rowHeight: 68
    readonly property int rowGap: 8

    Flickable {
        id: flick
        objectName: "taskFlick"
        anchors.fill: parent
        contentHeight: column.implicitHeight
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        // Pull down and let go to refresh.
        onDragEnded: if (contentY < -70 && !page.model.refreshing) page.model.refresh()

        BusyIndicator {
            objectName: "refreshIndicator"
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(-flick.contentY - height - 8, 4) - flick.contentY
            width: 36
            height: 36
            running: page.model.refreshing || flick.contentY < -20
            visible: running
            Material.accent: "#6366F1"
        }

        ColumnLayout {
            id: column
            width: flick.width
            spacing: 0

            Item { Layout.preferredHeight: 16 }

            // The dashboard card: redrawn whenever the store asks its dependents to.
            Rectangle {
                objectName: "dashboardCard"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                visible: page.model.showTimer || page.model.showHourCount
                Layout.preferredHeight: visible ? dashboard.implicitHeight + 24 : 0
                radius: 20
                color: Theme.cardBackground
                ColumnLayout {
                    id: dashboard
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8
                    Label {
                        objectName: "timeGridSlot"
                        visible: page.model.showTimer
                        text: "今日时间 · " + Qt.formatDate(new Date(), "M月d日")
                        color: "#757575"
                        font.pixelSize: 14
                    }
                    Rectangle {
                        visible: page.model.showTimer && page.model.showHourCount
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: "#EEEEEE"
                    }
                    Label {
                        objectName: "hourlyChartSlot"
                        visible: page.model.showHourCount
                        text: "每小时完成任务数"
                        color: "#757575"
                        font.pixelSize: 14
                    }
                }
            }

            Item { Layout.preferredHeight: 24 }

            Label {
                Layout.leftMargin: 20
                Layout.bottomMargin: 8
                text: "现在做"
                font.bold: true
                font.pixelSize: 13
                font.letterSpacing: 1.2
                color: "#616161"
            }

            Rectangle {
                objectName: "emptyNow"
                visible: page.model.nowTodos.count === 0
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.preferredHeight: visible ? 64 : 0
                radius: 16
                color: "#F0F1F5"
                Label {
                    anchors.centerIn: parent
                    text: "暂无任务，快去添加吧！"
                    color: "#9E9E9E"
                    font.pixelSize: 15
                }
            }

            // "现在做": rows keyed by task id, each with a drag handle.
            Item {
                id: nowList
                objectName: "nowList"
                Layout.fillWidth: true
                Layout.preferredHeight: nowRepeater.count * (page.rowHeight + page.rowGap)
                property int dragFrom: -1
                property real dragOffset: 0

                Repeater {
                    id: nowRepeater
                    model: page.model.nowTodos
                    delegate: SwipeRow {
                        id: nowRow
                        required property int index
                        required property var todoId
                        required property string name
                        required property string emoji
                        required property string title
                        required property string content
                        required property var status
                        required property bool isCompleted
                        required property int argb
                        required property string colorText
                        objectName: "nowRow_" + todoId
                        x: 16
                        width: nowList.width - 32
                        height: page.rowHeight
                        y: index * (page.rowHeight + page.rowGap)
                           + (nowList.dragFrom === index ? nowList.dragOffset : 0)
                        z: nowList.dragFrom === index ? 10 : 0
                        allowRight: true
                        allowLeft: true
                        leftLabel: "推迟"
                        leftIcon: "\ue8b5"
                        onSwipedRight: page.actions.complete(todoId)
                        onSwipedLeft: page.model.postpone(todoId)

                        Rectangle {
                            width: nowRow.width
                            height: page.rowHeight
                            radius: 12
                            color: Theme.cardBackground
                            RowLayout {
                                anchors.fill: parent
                                spacing: 0
                                TodoListItem {
                                    Layout.fillWidth: true
                                    actions: page.actions
                                    todoId: nowRow.todoId
                                    name: nowRow.name
                                    emoji: nowRow.emoji
                                    title: nowRow.title
                                    content: nowRow.content
                                    status: nowRow.status
                                    isCompleted: nowRow.isCompleted
                                    argb: nowRow.argb
                                    colorText: nowRow.colorText
                                    emphasizeName: true
                                }
                                Label {
                                    objectName: "dragHandle"
                                    Layout.rightMargin: 8
                                    text: "\ue945"
                                    font.family: Theme.iconFamily
                                    font.pixelSize: 24
                                    color: "#BDBDBD"
                                    MouseArea {
                                        anchors.fill: parent
                                        anchors.margins: -8
                                        preventStealing: true
                                        cursorShape: Qt.SizeVerCursor
                                        property real startY: 0
                                        onPressed: function (mouse) {
                                            startY = mapToItem(nowList, mouse.x, mouse.y).y
                                            nowList.dragFrom = nowRow.index
                                            nowList.dragOffset = 0
                                        }
                                        onPositionChanged: function (mouse) {
                                            nowList.dragOffset = mapToItem(nowList, mouse.x, mouse.y).y - startY
                                        }
                                        onReleased: {
                                            const from = nowList.dragFrom
                                            const stride = page.rowHeight + page.rowGap
                                            const to = Math.max(0, Math.min(nowRepeater.count - 1,
                                                                  Math.round(from + nowList.dragOffset / stride)))
                                            nowList.dragFrom = -1
                                            nowList.dragOffset = 0
                                            // The list reports the new position counted before removal.
                                            if (to !== from)
                                                page.model.handleReorder(from, to > from ? to + 1 : to)
                                        }
                                        onCanceled: { nowList.dragFrom = -1; nowList.dragOffset = 0 }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Item { Layout.preferredHeight: 50 }

            TaskGroup {
                objectName: "laterGroup"
                Layout.fillWidth: true
                title: "现在无法进行"
                rows: page.model.laterTodos
                kind: "later"
                actions: page.actions
                onRestore: function (id) { page.model.restoreToday(id) }
            }

            Item { Layout.preferredHeight: 16 }

            TaskGroup {
                objectName: "completedGroup"
                Layout.fillWidth: true
                title: "已完成"
                rows: page.model.completedTodos
                kind: "completed"
                actions: page.actions
            }

            Item { Layout.preferredHeight: 120 }
        }
    }

    RoundButton {
        objectName: "addButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 20
        anchors.bottomMargin: 20
        width: 60
        height: 60
        text: "\ue145"
        font.family: Theme.iconFamily
        font.pixelSize: 28
        Material.foreground: "white"
        background: Rectangle { radius: 18; color: "#6366F1" }
        onClicked: page.openAddSheet()
    }

    function openAddSheet() { addSheet.open() }
    AddTodoSheet { id: addSheet }
}
