import QtQuick
import QtQuick.Layouts
import Quillmere

// The reward page, the second tab of the home screen: the inventory above, the lottery below.
Item {
    id: page
    objectName: "unifiedRewardPage"

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        InventoryList {
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
        LotterySection {
            Layout.fillWidth: true
            Layout.preferredHeight: 340
        }
    }
}
