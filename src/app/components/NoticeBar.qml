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
        // After a press on its button the card stays, unseen, for a double-click interval: the
        // second press of a double press lands on it, not on what lies beneath.
        visible: Notices.showing || afterPress.running
        opacity: Notices.showing ? 1 : 0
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
            anchors.right: action.visible ? action.left : parent.right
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

        // The notice's one button ("撤销"), above the card's own tap; Tab reaches it.
        Button {
            id: action
            objectName: "noticeAction"
            visible: Notices.actionText !== ""
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            focusPolicy: Qt.StrongFocus
            activeFocusOnTab: true
            text: Notices.actionText
            Accessible.role: Accessible.Button
            Accessible.name: Notices.actionText
            Accessible.description: Notices.text
            contentItem: Label {
                text: action.text
                font.bold: true
                font.pixelSize: Theme.fontBodyLarge
                color: colors.text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitWidth: 64
                implicitHeight: 40
                radius: 8
                color: action.down ? Theme.tint(colors.text, 0.24) : action.hovered ? Theme.tint(colors.text, 0.12) : "transparent"
                border.width: action.visualFocus ? 2 : 1
                border.color: Theme.tint(colors.text, action.visualFocus ? 1 : 0.5)
            }
            onClicked: press()
            Keys.onReturnPressed: press()
            Keys.onEnterPressed: press()
            function press() {
                afterPress.restart()
                Notices.act()
            }
        }
    }

    Timer {
        id: afterPress
        interval: Qt.styleHints.mouseDoubleClickInterval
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
