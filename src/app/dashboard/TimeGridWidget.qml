import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The clock and the day's dots, one per quarter hour. It exists only while the setting shows it,
// and with it its 10-second tick.
ColumnLayout {
    id: root
    objectName: "timeGrid"
    property alias viewModel: vm
    spacing: 12

    TimeGridViewModel { id: vm }

    Label {
        objectName: "timeGridClock"
        Layout.alignment: Qt.AlignHCenter
        text: vm.timeText
        font.pixelSize: Theme.fontClock
        font.weight: Font.Light
        color: Theme.textTitle
    }

    // The grid asks for hour count × 14 + 200 and takes less when less is given.
    UnifiedTimeGridPainter {
        objectName: "timeGridDots"
        Layout.alignment: Qt.AlignHCenter
        Layout.margins: 15
        Layout.preferredWidth: Math.min(vm.preferredWidth, root.width - 30)
        Layout.preferredHeight: 72
        hourCount: vm.hourCount
        startHour: vm.startHour
        currentHour: vm.currentHour
        currentQuarter: vm.currentQuarter
        goneColor: Theme.gridGone
        nowColor: Theme.gridNow
        toComeColor: Theme.gridToCome
        labelColor: Theme.gridLabel
        labelFamily: Theme.gridLabelFamily
    }
}
