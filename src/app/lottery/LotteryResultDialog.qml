import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import Quillmere

// The prize of a draw over a blurred backdrop. Closing it does nothing else: the prize was
// already sent to the inventory.
Popup {
    id: dialog
    objectName: "lotteryResultDialog"
    property string line
    property bool stored: true

    function show(text, isStored) {
        line = text
        stored = isStored
        open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(340, parent ? parent.width - 48 : 340)
    modal: true
    z: 10
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 28
    font.family: Theme.fontFamily
    Material.background: "transparent"
    background: Rectangle {
        radius: 30
        color: Theme.cardBackground
    }

    // The screens behind, blurred; a plain veil where the window offers none to blur.
    Overlay.modal: Item {
        readonly property Item screens: ApplicationWindow.window ? ApplicationWindow.window.screenStack || null : null
        ShaderEffectSource {
            id: snapshot
            anchors.fill: parent
            sourceItem: parent.screens
            live: false
            visible: false
        }
        GaussianBlur {
            anchors.fill: parent
            visible: parent.screens !== null
            source: snapshot
            radius: 20
            samples: 41
            deviation: 10
        }
        Rectangle { anchors.fill: parent; color: Theme.backdrop }
    }

    enter: Transition {
        NumberAnimation { property: "scale"; from: 0; to: 1; duration: 450; easing.type: Easing.OutBack }
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 250; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150; easing.type: Easing.InCubic }
    }

    contentItem: ColumnLayout {
        spacing: 0
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 84
            height: 84
            radius: 42
            color: Theme.rewardSoft
            Icon {
                anchors.centerIn: parent
                glyph: "\uea23" // emoji_events
                size: 44
                color: Theme.reward
            }
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 20
            text: "Good Luck!"
            color: Theme.textHint
            font.pixelSize: Theme.fontSmall
            font.letterSpacing: 2
        }
        Label {
            objectName: "prizeText"
            Layout.fillWidth: true
            Layout.topMargin: 10
            text: dialog.line
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.textTitle
            font.pixelSize: 26
            font.bold: true
        }
        Label {
            objectName: "prizeNotStored"
            Layout.fillWidth: true
            Layout.topMargin: 8
            visible: !dialog.stored
            text: "奖品没有存入背包，积分已扣除"
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.errorText
            font.pixelSize: Theme.fontSmall
        }
        Button {
            id: keep
            objectName: "keepPrize"
            // What a screen reader says for the drawn face.
            Accessible.name: "收入囊中"
            Layout.fillWidth: true
            Layout.topMargin: 28
            Layout.preferredHeight: 52
            onClicked: dialog.close()
            background: Rectangle {
                radius: 16
                color: Theme.darkButton
                opacity: keep.down ? 0.85 : 1
            }
            contentItem: Label {
                text: "收入囊中"
                color: Theme.textOnDarkButton
                font.pixelSize: Theme.fontButton
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
