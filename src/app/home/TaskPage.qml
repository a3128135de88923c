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
    required property HomeViewModel viewModel
    required property var actions
    readonly property int rowHeight: 68
    readonly property int rowGap: 8

    // One virtualized list: the dashboard and the "现在做" title ride in the header, the rows of
    // "现在做" are the delegates (only those near the viewport exist), and the two collapsible
    // groups ride in the footer. A long list therefore costs little at start-up.
    ListView {
        id: list
        objectName: "taskFlick"
        anchors.fill: parent
        model: page.viewModel.nowTodos
        spacing: page.rowGap
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        // Arrows, PageUp/PageDown, Home/End from anywhere in the list (a row's buttons pass
        // them on).
        Keys.onPressed: function (event) { event.accepted = ListKeys.scroll(list, event.key, page.rowHeight + page.rowGap) }
        // Pull down and let go to refresh.
        onDragEnded: if (verticalOvershoot < -70 && !page.viewModel.refreshing) page.viewModel.refresh()

        // The header grows and shrinks with the dashboard; a list that showed its top (the clock)
        // keeps showing it instead of keeping the old offset.
        property bool showsTop: true
        onMovementEnded: showsTop = atYBeginning

        header: Column {
            width: list.width
            onHeightChanged: if (list.showsTop) Qt.callLater(list.positionViewAtBeginning)
            Item { width: 1; height: 16 }

            // The dashboard card: redrawn whenever the store asks its dependents to.
            Rectangle {
                objectName: "dashboardCard"
                x: 16
                width: parent.width - 32
                visible: page.viewModel.showTimer || page.viewModel.showHourCount
                height: visible ? dashboard.implicitHeight + 24 : 0
                radius: 20
                color: Theme.cardBackground
                ColumnLayout {
                    id: dashboard
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8
                    Loader {
                        objectName: "timeGridSlot"
                        Layout.fillWidth: true
                        active: page.viewModel.showTimer
                        visible: active
                        sourceComponent: TimeGridWidget {}
                    }
                    Rectangle {
                        visible: page.viewModel.showTimer && page.viewModel.showHourCount
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: Theme.divider
                    }
                    Loader {
                        objectName: "hourlyChartSlot"
                        Layout.fillWidth: true
                        active: page.viewModel.showHourCount
                        visible: active
                        // Off unless chosen in the settings: named by file, so that a start
                        // without it compiles none of it.
                        source: "qrc:/Quillmere/HourlyTaskChart.qml"
                    }
                }
            }

            Item { width: 1; height: 24 }

            Label {
                x: 20
                text: "现在做"
                font.bold: true
                font.pixelSize: Theme.fontSmall
                font.letterSpacing: 1.2
                color: Theme.textSection
            }

            Item { width: 1; height: 8 }

            Rectangle {
                objectName: "emptyNow"
                visible: page.viewModel.nowTodos.count === 0
                x: 16
                width: parent.width - 32
                height: visible ? 64 : 0
                radius: 16
                color: Theme.mutedSurface
                Label {
                    anchors.centerIn: parent
                    text: "暂无任务，快去添加吧！"
                    color: Theme.textHint
                    font.pixelSize: Theme.fontBodyLarge
                }
            }
        }

        // "现在做": rows keyed by task id, each with a drag handle.
        delegate: SwipeRow {
            id: nowRow
            required property int index
            required property var todoId
            required property var row
            objectName: "nowRow_" + todoId
            x: 16
            width: list.width - 32
            height: page.rowHeight
            z: grip.dragging ? 10 : 1
            transform: Translate { y: grip.offset }
            allowRight: true
            allowLeft: true
            leftLabel: "推迟"
            leftGlyph: "\ue8b5"
            onSwipedRight: page.actions.complete(todoId)
            onSwipedLeft: page.viewModel.postpone(todoId)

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
                        row: nowRow.row
                        emphasizeName: true
                    }
                    ReorderHandle {
                        id: grip
                        objectName: "dragHandle"
                        Layout.rightMargin: 8
                        position: nowRow.index
                        count: list.count
                        stride: page.rowHeight + page.rowGap
                        reach: 8
                        onMoved: function (from, to) { page.viewModel.moveNowTask(from, to) }
                    }
                }
            }
        }

        footer: Column {
            width: list.width
            Item { width: 1; height: 50 }
            TaskGroup {
                objectName: "laterGroup"
                width: parent.width
                title: "现在无法进行"
                rows: page.viewModel.laterTodos
                kind: HomeViewModel.LaterGroup
                actions: page.actions
                onRestore: function (id) { page.viewModel.restoreToday(id) }
            }
            Item { width: 1; height: 16 }
            TaskGroup {
                objectName: "completedGroup"
                width: parent.width
                title: "已完成"
                rows: page.viewModel.completedTodos
                kind: HomeViewModel.CompletedGroup
                actions: page.actions
            }
            Item { width: 1; height: 120 }
        }
    }

    BusyIndicator {
        objectName: "refreshIndicator"
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.max(-list.verticalOvershoot - height - 8, 4)
        width: 36
        height: 36
        running: page.viewModel.refreshing || list.verticalOvershoot < -20
        visible: running
        Material.accent: Theme.accent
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
        Material.foreground: Theme.textOnAccent
        background: Rectangle { radius: 18; color: Theme.accent }
        Accessible.name: "添加任务"
        ToolTip.visible: hovered || visualFocus
        ToolTip.text: "添加任务 (Ctrl+N)"
        ToolTip.delay: 600
        onClicked: page.openAddSheet()
    }

    // Built on first use: most starts never open it (named by file, so that its type is compiled
    // then too).
    property var addSheet: null
    function openAddSheet() {
        if (!addSheet)
            addSheet = Qt.createComponent("qrc:/Quillmere/AddTodoSheet.qml").createObject(page)
        addSheet.open()
    }
}
