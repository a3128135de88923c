import QtQuick
import QtQuick.Layouts
import Quillmere

// The card of the count-up overlay: the award and the counting balance. Its state (the shown
// balance, scale and opacity) comes from PointAnimation.
Item {
    id: widget
    objectName: "pointAnimationWidget"

    Rectangle {
        id: card
        objectName: "pointCard"
        width: Math.min(300, widget.width - 48)
        height: content.implicitHeight + 56
        x: (widget.width - width) / 2
        y: widget.height * 0.3
        radius: 24
        color: Theme.cardBackground
        scale: PointAnimation.scale
        opacity: PointAnimation.opacity

        // A soft shadow: a few widening, fading outlines below the card.
        Repeater {
            model: 4
            Rectangle {
                required property int index
                z: -1
                anchors.fill: parent
                anchors.margins: -(index + 1) * 2
                anchors.topMargin: -(index + 1) * 2 + 6
                anchors.bottomMargin: -(index + 1) * 2 - 4
                radius: card.radius + (index + 1) * 2
                color: "transparent"
                border.width: 2
                border.color: Theme.ringShadow(index)
            }
        }

        ColumnLayout {
            id: content
            anchors.top: parent.top
            anchors.topMargin: 28
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                width: 64
                height: 64
                radius: 32
                color: Theme.rewardSoft
                Icon {
                    anchors.centerIn: parent
                    size: 36
                    color: Theme.reward
                    glyph: "\ue65f" // auto_awesome
                }
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: "恭喜获得"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBodyLarge
                color: Theme.textHint
            }
            Row {
                Layout.alignment: Qt.AlignHCenter
                spacing: 6
                Text {
                    id: award
                    objectName: "awardText"
                    text: PointAnimation.awardText
                    font.family: Theme.fontFamily
                    font.pixelSize: 44
                    font.bold: true
                    color: Theme.reward
                }
                Text {
                    anchors.baseline: award.baseline
                    text: "积分"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSubtitle
                    font.bold: true
                    color: Theme.reward
                }
            }
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 4
                implicitWidth: pill.implicitWidth + 32
                implicitHeight: 40
                radius: 20
                color: Theme.subtleSurface
                RowLayout {
                    id: pill
                    anchors.centerIn: parent
                    spacing: 6
                    Text {
                        text: "当前总计"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        color: Theme.textSecondary
                    }
                    Icon {
                        size: 18
                        color: Theme.reward
                        glyph: "\ue263" // monetization_on
                    }
                    Text {
                        objectName: "balanceText"
                        text: PointAnimation.balanceText
                        font.family: PointAnimation.monoFamily
                        font.pixelSize: 18
                        font.bold: true
                        color: Theme.textBody
                    }
                }
            }
        }
    }
}
