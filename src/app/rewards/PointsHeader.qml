import QtQuick
import QtQuick.Controls
import Quillmere

// The point balance line at the foot of the lottery: a coin and "当前积分: …".
Row {
    id: root
    property string text
    spacing: 6
    Icon {
        anchors.verticalCenter: parent.verticalCenter
        glyph: "\ue263" // monetization_on
        size: 20
        color: Theme.highlight
    }
    Label {
        objectName: "pointsLine"
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        color: Theme.textSection
        font.pixelSize: Theme.fontBody
        font.bold: true
    }
}
