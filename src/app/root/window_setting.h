#pragma once

#include <QSize>

class QQuickWindow;

namespace quillmere {

inline constexpr QSize kWindowSize{500, 900};

// Sizes the window to 500 × 900, centres it on its screen, titles it, shows it and gives it
// the keyboard focus.
void setWindow(QQuickWindow *window);

} // namespace quillmere
