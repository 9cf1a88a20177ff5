pragma Singleton
import QtQuick
import Harborly

// Text styles and colours shared by the views. Sizes follow the Mac's text styles, scaled to the
// application font so that they keep their proportions on other systems.
QtObject {
    readonly property font body: Qt.application.font
    readonly property real points: body.pointSizeF > 0 ? body.pointSizeF : body.pixelSize * 0.75

    readonly property font title2: sized(body.family, 17, true)
    readonly property font title3: sized(body.family, 15, true)
    readonly property font headline: sized(body.family, 13, true)
    readonly property font callout: sized(body.family, 12, false)
    readonly property font log: sized(SystemFonts.fixed.family, 11, false)

    // The shade of a box behind grouped content, as a fraction of its tint.
    readonly property real boxShade: 0.08

    // `macPoints` is the size on a Mac, whose body text is 13 points.
    function sized(family, macPoints, isBold) {
        const f = Qt.font({ family: family, bold: isBold })
        // Set apart, since Qt.font() drops the fraction of a point.
        f.pointSize = points * macPoints / 13
        return f
    }

    function isDark(palette) { return palette.window.hslLightness < 0.5 }
    // Grey text: the palette's text colour, lighter.
    function secondary(palette) {
        const c = palette.windowText
        return Qt.rgba(c.r, c.g, c.b, 0.62)
    }
    // Text in these colours reads on both light and dark windows.
    function green(palette) { return isDark(palette) ? "#32d74b" : "#176b2e" }
    function orange(palette) { return isDark(palette) ? "#ffa94d" : "#964000" }
    function red(palette) { return isDark(palette) ? "#ff8a80" : "#b00020" }
    function tint(color, strength) {
        const c = Qt.lighter(color, 1) // a colour value also when given a name
        return Qt.rgba(c.r, c.g, c.b, strength)
    }
}
