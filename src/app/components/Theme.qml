pragma Singleton
import QtQuick
import QtQuick.Controls.Material
import Quillmere.Core

// Colours, text sizes and fonts shared by every screen, each with a light and a dark value.
// Dark follows the desktop. Screens name a colour by what it is for, never by its value, so
// that no text can end up in the colour of the surface under it.
// The colours users pick for tasks and templates are data and come from C++, not from here.
QtObject {
    readonly property bool dark: Desktop.dark
    // The Material theme of the window, so that controls drawn by the style agree with us.
    readonly property int materialTheme: dark ? Material.Dark : Material.Light
    // The style's own accent, for what the style draws in the window's colours.
    readonly property int materialAccent: Material.Blue

    // Surfaces.
    readonly property color pageBackground: dark ? "#303030" : "#FAFAFA"
    readonly property color cardBackground: dark ? "#424242" : "#FFFFFF"
    readonly property color menuBackground: dark ? "#424242" : "#FFFFFF"
    readonly property color sheetBackground: dark ? "#424242" : "#FFFFFF"
    readonly property color fieldBackground: dark ? "#3A3A3A" : "#FFFFFF"
    readonly property color mutedSurface: dark ? "#3A3B42" : "#F0F1F5"
    readonly property color subtleSurface: dark ? "#383838" : "#F5F5F5"
    readonly property color badgeBackground: dark ? "#4A4A4A" : "#EEEEEE"
    readonly property color divider: dark ? "#555555" : "#EEEEEE"
    readonly property color border: dark ? "#616161" : "#E0E0E0"
    readonly property color shadow: "#0F000000"
    readonly property color cardOutline: "#1F000000"
    readonly property color swatchShadow: "#33000000"
    readonly property color swatchShadowSoft: "#22000000"
    // A colour (from here or from the data) laid thinly over a surface: same hue, given opacity.
    function tint(colour, opacity) { return Qt.rgba(colour.r, colour.g, colour.b, opacity) }
    // The soft rings around a floating card, from the innermost (0) outwards, each fainter.
    function ringShadow(ring) { return Qt.rgba(0, 0, 0, 0.05 - ring * 0.011) }
    // Legibility: WCAG contrast of two opaque colours, a colour laid over another, and the ink of
    // a hue (a label in a card's own colour) deepened or lightened until it reads on `surface`.
    function luminance(c) {
        function channel(v) { return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4) }
        return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b)
    }
    function contrast(a, b) {
        const la = luminance(a), lb = luminance(b)
        return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
    }
    function over(top, bottom) {
        const a = top.a
        return Qt.rgba(top.r * a + bottom.r * (1 - a), top.g * a + bottom.g * (1 - a), top.b * a + bottom.b * (1 - a), 1)
    }
    readonly property real legibleContrast: 4.6 // 4.5 and a little room for rounding
    function legible(colour, surface) {
        const target = luminance(surface) < 0.2 ? 1 : 0
        for (let i = 0; i <= 20; ++i) {
            const t = i / 20
            const c = Qt.rgba(colour.r + (target - colour.r) * t, colour.g + (target - colour.g) * t,
                              colour.b + (target - colour.b) * t, 1)
            if (contrast(c, surface) >= legibleContrast)
                return c
        }
        return target ? "#FFFFFF" : "#000000"
    }
    // Text on a surface of any lightness: near-black on light, white on dark.
    function inkOn(surface) { return luminance(surface) < 0.2 ? "#FFFFFF" : "#212121" }

    // What a modal sheet or dialog lays over the window behind it: always a darkening.
    readonly property color modalDim: dark ? Qt.rgba(0, 0, 0, 0.6) : Qt.rgba(0, 0, 0, 0.32)
    // Hides the screen while it waits; dims in dark instead of lighting up.
    readonly property color veil: dark ? Qt.rgba(0, 0, 0, 0.5) : Qt.rgba(1, 1, 1, 0.5)

    // Text and icons on those surfaces.
    readonly property color textTitle: dark ? "#FFFFFF" : "#212121"
    readonly property color textHeading: dark ? "#ECEEF5" : "#2D3344"
    readonly property color textBody: dark ? "#E0E0E0" : "#424242"
    readonly property color textSection: dark ? "#BDBDBD" : "#616161"
    readonly property color textSecondary: dark ? "#BDBDBD" : "#666666"
    readonly property color textHint: dark ? "#B0B0B0" : "#6E6E6E"
    readonly property color iconMuted: dark ? "#8A8A8A" : "#BDBDBD"
    readonly property color iconFaint: dark ? "#5A5A5A" : "#E0E0E0"
    // Text and icons on a coloured (accent, success, warning) fill.
    readonly property color textOnAccent: "#FFFFFF"
    readonly property color swatchRing: dark ? "#FFFFFF" : "#000000"

    // The indigo accent of buttons, links and focus: deep enough for white text on it.
    readonly property color accent: "#5558EE"
    readonly property color accentHover: dark ? "#C5C7FF" : "#3F42D9"
    // The accent as text or icon on the page, a card or accentSoft.
    readonly property color accentInk: dark ? "#B4B6FF" : accent
    readonly property color accentDisabled: dark ? "#4B4D8F" : "#A5A6F6"
    readonly property color accentSoft: dark ? "#3A3B5C" : "#EEF0FF"
    readonly property color accentFocus: tint(accent, 0.5)
    // The keyboard's focus ring: at least 3:1 against the page, a card or a sheet.
    readonly property color focusRing: dark ? "#B4B6FF" : "#3F42D9"
    readonly property color accentGlowStrong: "#0D6366F1"
    readonly property color accentGlow: "#0A6366F1"
    // The deeper indigo of the template sheet.
    readonly property color indigo: dark ? "#7986CB" : "#3949AB"

    // Meanings.
    readonly property color success: "#4CAF50"
    readonly property color warning: "#FF9800"
    readonly property color danger: "#F44336"
    readonly property color errorText: dark ? "#EF9A9A" : "#D32F2F"
    readonly property color info: "#2196F3"
    // The signal colours as text or icons on a card or the page, and as fills under white text.
    readonly property color infoInk: legible(info, cardBackground)
    readonly property color successInk: legible(success, cardBackground)
    readonly property color infoStrong: "#1565C0"
    readonly property color successStrong: "#2E7D32"
    readonly property color dangerStrong: "#C62828"
    readonly property color highlight: "#FFC107"
    readonly property color reward: "#FA8C16"
    readonly property color rewardSoft: dark ? "#4A3B2A" : "#FFF3E0"
    readonly property color successSoft: dark ? "#2E4430" : "#E8F5E9"
    readonly property color dangerSoft: dark ? "#4A2C2C" : "#FFEBEE"
    // The lottery: the faint rules of the wheel's window, its arrows, and the dialog's backdrop.
    readonly property color wheelRule: Qt.rgba(0.39, 0.4, 0.95, 0.3)
    readonly property color wheelArrow: "#FF9800"
    readonly property color backdrop: Qt.rgba(0, 0, 0, 0.35)
    // Quiet icons that still carry a meaning (the creation date's calendar).
    readonly property color blueGrey: dark ? "#90A4AE" : "#607D8B"
    // The date browser: today's box, and the days without a finished task.
    readonly property color todayBox: dark ? "#2E4D30" : "#C8E6C9"
    readonly property color textFaint: dark ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(0, 0, 0, 0.12)

    // The focus session: finished step cards, the progress track, the trophy and the AI panel.
    readonly property color stepDone: dark ? "#3A3A3A" : "#F5F5F5"
    readonly property color progressTrack: dark ? "#555555" : "#E0E0E0"
    readonly property color trophy: "#FFC107"
    readonly property color darkButton: dark ? "#ECEEF5" : "#212121"
    readonly property color textOnDarkButton: dark ? "#212121" : "#FFFFFF"
    readonly property color sparkle: dark ? "#CE93D8" : "#BA68C8"
    readonly property color sparkleSoft: dark ? "#3E2F45" : "#F3E5F5"

    // The tip card and the tips editor.
    readonly property color tipCard: dark ? "#4A3F22" : "#FFECB3"        // amber 100
    readonly property color tipBulb: dark ? "#FFCA28" : "#FF8F00"        // amber 800
    readonly property color tipText: dark ? "#DEFFFFFF" : "#DE000000"    // 87 %
    readonly property color tipAction: dark ? "#FFB74D" : "#BF360C"      // deep orange 900: orange 900 does not read on amber 100
    readonly property color tipShadow: "#0D000000"
    readonly property color editorBackground: dark ? "#303030" : "#F5F7FA"
    // The editor's violet: faces under white text (a shade deeper than #6C63FF, which white
    // text does not read on), and the violet of numbers and links on its cards.
    readonly property color violet: "#645BFF"
    readonly property color violetSoft: tint(violet, 0.1)
    readonly property color violetInk: legible(violet, over(violetSoft, cardBackground))
    readonly property color emptyIcon: dark ? "#616161" : "#E0E0E0"      // grey 300
    // Grey 500 and 400 in the empty list, deepened (light) or lightened (dark) to read.
    readonly property color emptyTitle: dark ? "#BDBDBD" : "#6E6E6E"
    readonly property color emptyHint: dark ? "#A8A8A8" : "#6E6E6E"
    readonly property color chipFace: dark ? "#383838" : "#F5F5F5"       // grey 100
    readonly property color chipCheck: "#66BB6A"                          // green 400
    readonly property color chipText: dark ? "#BDBDBD" : "#616161"       // grey 700: grey 600 does not read on the chip
    readonly property color deleteIcon: "#E57373"                        // red 300
    readonly property color fieldFace: dark ? "#3A3A3A" : "#FAFAFA"      // grey 50
    readonly property color fieldRim: dark ? "#555555" : "#EEEEEE"       // grey 200
    readonly property color fieldLabel: dark ? "#BDBDBD" : "#6E6E6E"      // grey 500, deepened to read
    readonly property color handle: dark ? "#616161" : "#E0E0E0"         // grey 300

    // The dashboard: the time grid's dots and the hourly chart's cells.
    readonly property color gridGone: dark ? "#FFFFFF" : "#000000"
    readonly property color gridNow: "#00B894"
    readonly property color gridToCome: tint("#9E9E9E", dark ? 0.25 : 0.1)
    readonly property color gridLabel: dark ? "#FFFFFF" : "#000000"
    readonly property color chartEmpty: dark ? "#4A4A4A" : "#E0E0E0"
    readonly property color chartFill: dark ? "#66BB6A" : "#1B5E20"
    readonly property color chartNow: "#2196F3"
    // A cell's count: on the cell's own face, whatever its shade.
    function chartCount(face) { return inkOn(over(face, cardBackground)) }
    readonly property int fontClock: 45
    readonly property string gridLabelFamily: "Roboto"

    // Text sizes, in pixels.
    // The consultation and the breathing exercise.
    readonly property color consultPage: dark ? "#303030" : "#FFFFFF"
    readonly property color consultAnswer: dark ? "#424242" : "#F5F5F5"
    readonly property color consultAnswerText: dark ? "#FFFFFF" : "#000000"
    // The rendered plan: body text and headers by level (red, orange, blue, blue accent, then
    // plain), in shades that read on the consultation's page.
    readonly property color markdownText: dark ? "#E0E0E0" : "#424242"
    function markdownHeading(level) {
        switch (level) {
        case 1: return dark ? "#EF9A9A" : "#D32F2F"
        case 2: return dark ? "#FF9800" : "#BF360C"
        case 3: return dark ? "#64B5F6" : "#1976D2"
        case 4: return dark ? "#82B1FF" : "#2962FF"
        default: return textTitle
        }
    }
    readonly property color markdownCodeFace: dark ? "#555555" : "#EEEEEE"
    readonly property color markdownRule: dark ? "#757575" : "#BDBDBD"
    readonly property color breathText: dark ? "#E0E0E0" : "#424242"
    readonly property color breathCount: dark ? "#BDBDBD" : "#616161"
    readonly property color breathInhale: "#4CAF50"
    readonly property color breathHold: "#FF9800"
    readonly property color breathExhale: "#2196F3"
    readonly property color breathOther: "#9E9E9E"
    readonly property int fontRobot: 100
    readonly property int fontBreathTitle: 24
    readonly property int fontBreathStage: 32

    // The desktop's text scale (1 as usual, 2 at 200 %): every text size below follows it.
    readonly property real fontScale: Desktop.fontScale
    function scaled(size) { return Math.round(size * fontScale) }
    readonly property int fontCaption: scaled(12)
    readonly property int fontSmall: scaled(13)
    readonly property int fontBody: scaled(14)
    readonly property int fontBodyLarge: scaled(15)
    readonly property int fontInput: scaled(16)
    readonly property int fontButton: scaled(17)
    readonly property int fontSubtitle: scaled(18)
    readonly property int fontTitle: scaled(20)
    readonly property int fontHeadline: scaled(28)
    readonly property int fontFocusStep: scaled(30)

    readonly property string fontFamily: "MyCustomFont"
    readonly property string iconFamily: "Material Icons"
    readonly property string codeFamily: "monospace"
}
