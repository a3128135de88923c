import QtQuick
import QtQuick.Controls
import Quillmere
import Quillmere.Core

// Renders the notice centre's current notice at the top (or bottom) of the window.
Item {
    id: root

    function argb(value) {
        const a = ((value >>> 24) & 0xFF) / 255
        const r = ((value >>> 16) & 0xFF) / 255
        const g = ((value >>> 8) & 0xFF) / 255
        const b = (value & 0xFF) / 255
        return Qt.rgba(r, g, b, a)
    }

    Rectangle {
        id: card
        objectName: "notice"
        visible: Notices.showing
        width: parent.width - 32
        x: 16
        y: Notices.style.atBottom ? parent.height - height - 16 : 16
        height: column.implicitHeight + 24
        radius: 16
        color: root.argb(Notices.style.background)
        border.color: Theme.cardOutline
        border.width: 1

        Column {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.margins: 16
            spacing: 4
            Label {
                objectName: "noticeTitle"
                text: Notices.title
                font.bold: true
                font.pixelSize: Theme.fontBodyLarge
                color: root.argb(Notices.style.textColor)
            }
            Label {
                objectName: "noticeText"
                text: Notices.text
                width: parent.width
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontBody
                color: root.argb(Notices.style.textColor)
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: Notices.dismiss()
        }
    }

    Timer {
        id: hide
        interval: Notices.style.durationMs
        onTriggered: Notices.dismiss()
    }
    Connections {
        target: Notices
        function onChanged() {
            if (Notices.showing)
                hide.restart()
        }
    }
}
