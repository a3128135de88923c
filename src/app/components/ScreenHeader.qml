import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

// A screen's title bar: the back arrow, the title and, after it, whatever buttons the screen
// declares inside. Flat: no shadow; `rule` draws a hairline under it.
ToolBar {
    id: header
    property string title
    property int titleSize: Theme.fontTitle
    property bool titleBold: false
    property bool centered: false
    property bool rule: false
    property color ground: Theme.cardBackground
    property color ink: Theme.textTitle
    // Names the tests look the arrow and the title up by.
    property string backName
    property string titleName
    readonly property alias backButton: back
    default property alias actions: row.data
    signal backClicked()

    Material.background: ground
    Material.foreground: ink
    Material.elevation: 0

    RowLayout {
        id: row
        anchors.fill: parent
        IconButton {
            id: back
            objectName: header.backName
            glyph: "\ue5c4"
            label: "返回"
            onClicked: header.backClicked()
        }
        Label {
            objectName: header.centered ? "" : header.titleName
            visible: !header.centered && header.title.length > 0
            Layout.fillWidth: true
            text: header.title
            font.pixelSize: header.titleSize
            font.bold: header.titleBold
        }
    }

    // Centred on the bar itself, on whole pixels.
    Label {
        objectName: header.centered ? header.titleName : ""
        visible: header.centered
        anchors.centerIn: parent
        text: header.title
        font.pixelSize: header.titleSize
        font.bold: header.titleBold
    }

    Rectangle {
        visible: header.rule
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.divider
    }
}
