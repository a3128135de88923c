import QtQuick
import QtQuick.Controls
import Quillmere
import Quillmere.Core

// Renders the notice centre's current notice at the top (or bottom) of the window.
Item {
    id: root

    // Each notice brings its own colours.
    NoticeColors {
        id: colors
        style: Notices.style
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
        color: colors.background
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
                color: colors.text
            }
            Label {
                objectName: "noticeText"
                text: Notices.text
                width: parent.width
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontBody
                color: colors.text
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
