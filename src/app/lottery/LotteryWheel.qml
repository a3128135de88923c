import QtQuick
import QtQuick.Controls
import Quillmere

// A vertical wheel of texts drawn as a drum. `position` is the item at the centre, fractional
// while the wheel moves; at rest it is whole. Turning by hand reports where the wheel came to
// rest (rested); spinTo reports its end (spinEnded).
Item {
    id: wheel
    objectName: "lotteryWheel"
    property var items: []
    property real position: 0
    property bool interactive: true
    readonly property int itemHeight: 50
    // A drum twice as wide as the band is high, seen from a distance of 1 / 0.002.
    readonly property real drumRadius: height
    readonly property real perspective: 0.002
    readonly property bool spinning: spin.running
    signal rested(int index)
    signal spinEnded()
    clip: true

    function clampIndex(i) { return Math.max(0, Math.min(items.length - 1, i)) }
    function jumpTo(index) {
        spin.stop()
        settle.stop()
        position = clampIndex(index)
    }
    function spinTo(index, durationMs) {
        settle.stop()
        spin.stop()
        spin.to = clampIndex(index)
        spin.duration = durationMs
        spin.start()
    }
    function settleAt(index) {
        settle.to = clampIndex(index)
        settle.start()
    }

    NumberAnimation {
        id: spin
        target: wheel
        property: "position"
        easing.type: Easing.OutCubic
        onFinished: wheel.spinEnded()
    }
    NumberAnimation {
        id: settle
        target: wheel
        property: "position"
        duration: 220
        easing.type: Easing.OutCubic
        onFinished: wheel.rested(Math.round(wheel.position))
    }

    // Only the items on the visible half of the drum exist: a fixed set of slots around the centre.
    Repeater {
        model: 13
        delegate: Label {
            id: slot
            readonly property int itemIndex: Math.floor(wheel.position) + index - 6
            readonly property real angle: (itemIndex - wheel.position) * wheel.itemHeight / wheel.drumRadius
            readonly property real depth: wheel.drumRadius * (1 - Math.cos(angle))
            readonly property real shrink: 1 / (1 + wheel.perspective * depth)
            objectName: itemIndex === Math.round(wheel.position) ? "wheelCentre" : ""
            visible: itemIndex >= 0 && itemIndex < wheel.items.length && Math.abs(angle) < Math.PI / 2
            width: wheel.width - 100
            height: wheel.itemHeight
            x: 50
            y: wheel.height / 2 + wheel.drumRadius * Math.sin(angle) - height / 2
            text: visible ? wheel.items[itemIndex] : ""
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 18
            font.bold: true
            color: Theme.textTitle
            opacity: Math.max(0, Math.cos(angle))
            transform: Scale {
                origin.x: slot.width / 2
                origin.y: slot.height / 2
                xScale: slot.shrink
                yScale: slot.shrink * Math.max(0, Math.cos(slot.angle))
            }
        }
    }

    DragHandler {
        id: drag
        target: null
        xAxis.enabled: false
        enabled: wheel.interactive && !spin.running
        property real startPosition: 0
        onActiveChanged: {
            if (active) {
                settle.stop()
                startPosition = wheel.position
                return
            }
            // A flick carries on a little in its direction.
            const carry = -centroid.velocity.y / wheel.itemHeight * 0.15
            wheel.settleAt(Math.round(wheel.position + carry))
        }
        onTranslationChanged: {
            if (active)
                wheel.position = Math.max(0, Math.min(wheel.items.length - 1,
                                                      startPosition - translation.y / wheel.itemHeight))
        }
    }
    WheelHandler {
        enabled: wheel.interactive && !spin.running
        onWheel: function (event) {
            const step = event.angleDelta.y > 0 ? -1 : 1
            wheel.settleAt(Math.round(settle.running ? settle.to : wheel.position) + step)
        }
    }
}
