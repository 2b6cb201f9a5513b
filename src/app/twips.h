#pragma once

#include <QRect>
#include <QSize>

// Places and sizes are designed in twips, 15 to a pixel at the usual density.
namespace twips {

inline constexpr int perPixel = 15;

constexpr int px(int twips)
{
    // Round half away from zero so that -45 twips gives -3 pixels.
    return twips >= 0 ? (twips + perPixel / 2) / perPixel : -((-twips + perPixel / 2) / perPixel);
}

constexpr int fromPx(int pixels) { return pixels * perPixel; }

inline QRect rect(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

inline QSize size(int width, int height) { return QSize(px(width), px(height)); }

} // namespace twips
