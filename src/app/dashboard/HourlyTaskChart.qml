import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// Today's completed tasks per hour: 8 × 3 cells, shaded against the busiest hour, the current
// hour outlined. The cells fade in one after another when the chart first shows.
ColumnLayout {
    id: root
    objectName: "hourlyChart"
    property alias viewModel: vm
    spacing: 8

    HourlyChartViewModel { id: vm }

    Label {
        Layout.topMargin: 8
        text: "任务热力图"
        color: Theme.textTitle
        font.pixelSize: Theme.fontBody
    }

    Grid {
        objectName: "hourlyCells"
        Layout.alignment: Qt.AlignHCenter
        Layout.bottomMargin: 20
        readonly property real cellWidth: Math.min(500, root.width) / 8 - 8
        columns: 8
        rowSpacing: 4
        columnSpacing: 8
        Repeater {
            model: 24
            delegate: Rectangle {
                id: cell
                required property int index
                readonly property int count: vm.counts[index] || 0
                readonly property real shade: vm.opacities[index] || 0
                readonly property color face: count === 0 ? Theme.chartEmpty : Theme.tint(Theme.chartFill, shade)
                objectName: "hourCell" + index
                width: parent.cellWidth
                height: 20
                radius: 5
                color: face
                border.width: vm.currentHour === index ? 2 : 0
                border.color: Theme.chartNow
                opacity: 0
                Label {
                    objectName: "hourCount"
                    anchors.centerIn: parent
                    text: cell.count
                    color: Theme.chartCount(cell.face)
                    font.pixelSize: 8
                }
                // The entrance, once: cell h starts h × 20 ms after the chart shows.
                SequentialAnimation on opacity {
                    running: true
                    PauseAnimation { duration: cell.index * 20 }
                    NumberAnimation { from: 0; to: 1; duration: 500 }
                }
            }
        }
    }
}
