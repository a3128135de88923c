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

public:
    // Needs the QGuiApplication; watches its palette for as long as it lives.
    explicit DesktopAppearance(QObject *parent = nullptr);

    bool dark() const { return m_dark; }

    // A palette whose window text is lighter than its window is a dark one.
    static bool isDark(const QPalette &palette);

signals:
    void darkChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void update();

    bool m_dark = false;
};

} // namespace quillmere
