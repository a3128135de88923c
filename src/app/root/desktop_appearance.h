#pragma once

#include <QObject>

class QPalette;

namespace quillmere {

// Whether the desktop asks for dark windows, read from its palette (where every platform theme
// reports the user's light or dark choice) and followed when the desktop switches. QML reaches
// it as the `Desktop` singleton; `Theme` picks its light or dark values from it.
class DesktopAppearance : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    // How much larger than usual the desktop wants text: its font resolution over 96 dpi (a
    // desktop's text scaling sets it, as does QT_FONT_DPI), from 1 to 3. Theme's text sizes follow.
    Q_PROPERTY(qreal fontScale READ fontScale CONSTANT)

public:
    // Needs the QGuiApplication; watches its palette for as long as it lives.
    explicit DesktopAppearance(QObject *parent = nullptr);

    bool dark() const { return m_dark; }
    qreal fontScale() const { return m_fontScale; }

    // The scale of text for a font resolution of `dpi`.
    static qreal fontScaleFor(qreal dpi);

    // A palette whose window text is lighter than its window is a dark one.
    static bool isDark(const QPalette &palette);

signals:
    void darkChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();

    bool m_dark = false;
    qreal m_fontScale = 1;
};

} // namespace quillmere
