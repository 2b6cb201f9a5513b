// Draws the program's pictures. Run with the output folder as its one argument:
//   QT_QPA_PLATFORM=offscreen make_assets src/assets

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// A new QImage holds undefined pixels, so the fill is needed: whatever a caller leaves unpainted
// stays see-through.
QImage transparentImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Writes PNG whatever the name's ending is. A failure is reported here with the full path, so main
// only has to pass on the false.
bool save(const QImage &image, const QDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// ---- Background: a soft cloudy blue, light at the top-left corner.

// A fixed hash, so every run draws the same texture.
double latticeValue(int x, int y, int seed)
{
    // Unsigned arithmetic wraps modulo 2^32, so the products may overflow, and negative lattice
    // coordinates, which cloud does produce, convert to well-defined values.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u
        + static_cast<std::uint32_t>(seed) * 2246822519u;
    // The shifts fold high bits into low ones; the result is taken from the low 24 bits alone,
    // which would otherwise vary in a regular way.
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // Dividing by the largest 24-bit value gives 0..1 with both ends included.
    return static_cast<double>(h & 0xffffff) / double(0xffffff);
}

// Blends the values at the four lattice points around (x, y): first along x on the rows above and
// below, then between those two along y. At whole coordinates it returns the lattice value itself.
double smoothNoise(double x, double y, int seed)
{
    // Rounding must go down, not towards zero: for x = -0.3 floor gives cell -1 and a fraction of
    // 0.7, while a plain cast would give cell 0 and a fraction of -0.3, outside the 0..1 that
    // smooth expects.
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    // The curve is flat at 0 and 1, so neighbouring cells meet without a visible crease; 0.25
    // becomes 0.15625 and 0.5 stays 0.5.
    const auto smooth = [](double t) { return t * t * (3.0 - 2.0 * t); };
    const double fx = smooth(x - x0);
    const double fy = smooth(y - y0);
    const double top = std::lerp(latticeValue(x0, y0, seed), latticeValue(x0 + 1, y0, seed), fx);
    const double bottom = std::lerp(latticeValue(x0, y0 + 1, seed), latticeValue(x0 + 1, y0 + 1, seed), fx);
    return std::lerp(top, bottom, fy);
}

// Sum of octaves in 0..1; larger features stretched along the diagonal.
double cloud(double x, double y)
{
    double sum = 0.0;
    double weight = 0.5;
    double total = 0.0;
    double scale = 1.0 / 70.0;
    for (int octave = 0; octave < 5; ++octave) {
        // The octave number is also the seed; with one seed for all, the layers would repeat the
        // same lattice values, and at (0, 0) they would coincide. The lattice spacing halves each
        // time, from 70 units down to 4.375 for the fifth octave.
        sum += weight * smoothNoise((x + 0.6 * y) * scale, (y - 0.3 * x) * scale * 1.6, octave);
        total += weight;
        weight *= 0.5;
        scale *= 2.0;
    }
    // The five weights add up to 0.96875, not 1, so the division is what makes the full 0..1 range
    // reachable.
    return sum / total;
}

QImage background()
{
    const int width = 476;
    const int height = 257;
    const QColor light(0xdd, 0xec, 0xfd);
    const QColor dark(0x3d, 0x72, 0xc0);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Dividing by the size less one makes the last column and row exactly 1. The darkening
            // t below is therefore 0 at the top-left corner, 1 at the bottom-right one and about
            // 0.55 at the other two.
            const double u = double(x) / (width - 1);
            const double v = double(y) / (height - 1);
            // Darkening grows slowly at first, so the corner where text sits stays light.
            const double t = std::pow(std::sqrt((u * u + v * v) / 2.0), 1.7);
            // The texture is faint near the corner and stronger where it is darker.
            const double grain = (cloud(x, y) - 0.5) * (0.16 + 0.18 * t);
            // The grain can carry the sum past either end: at t = 1 it reaches up to 0.17 both
            // ways. Unclamped, the blend would run beyond the two colours.
            const double shade = std::clamp(t + grain, 0.0, 1.0);
            const auto channel = [shade](int a, int b) {
                return std::clamp(static_cast<int>(std::lround(std::lerp(double(a), double(b), shade))), 0, 255);
            };
            image.setPixel(x, y,
                           qRgb(channel(light.red(), dark.red()), channel(light.green(), dark.green()),
                                channel(light.blue(), dark.blue())));
        }
    }
    return image;
}

// ---- Main icon: a monitor standing on a desktop case.
// Built of rectangles on a 32 x 32 grid so that the same parts give the PNGs and the SVG.

struct IconPart
{
    // Left, top, width and height in grid units, not pixels; mainIcon scales them and the SVG
    // takes them as they are through its viewBox.
    QRectF rect;
    QColor top;
    QColor bottom; // same as top for a flat part
};

// The order is the painting order, later parts covering earlier ones. Borders come from that: the
// casing {6, 2, 20, 17} over the outline {5, 1, 22, 19} leaves one unit of outline showing on each
// side.
std::vector<IconPart> mainIconParts()
{
    const QColor outline(0x2b, 0x2b, 0x2b);
    const QColor casingLight(0xf2, 0xef, 0xe7);
    const QColor casingDark(0xbf, 0xbb, 0xaf);
    return {
        // monitor
        {{5, 1, 22, 19}, outline, outline},
        {{6, 2, 20, 17}, casingLight, casingDark},
        {{8, 4, 16, 12}, QColor(0x55, 0x55, 0x55), QColor(0x55, 0x55, 0x55)},
        {{9, 5, 14, 10}, QColor(0x74, 0xb0, 0xf7), QColor(0x1a, 0x4b, 0xa8)},
        {{10, 6, 6, 1}, QColor(0xc4, 0xde, 0xfd), QColor(0xc4, 0xde, 0xfd)},
        {{10, 7, 2, 1}, QColor(0xa4, 0xca, 0xfa), QColor(0xa4, 0xca, 0xfa)},
        {{21, 17, 3, 1}, QColor(0x2e, 0xb8, 0x3a), QColor(0x2e, 0xb8, 0x3a)},
        // stand
        {{12, 20, 8, 2}, outline, outline},
        {{13, 20, 6, 2}, QColor(0xa8, 0xa4, 0x98), QColor(0x8c, 0x88, 0x7c)},
        // case
        {{2, 22, 28, 9}, outline, outline},
        {{3, 23, 26, 7}, casingLight, casingDark},
        {{5, 24, 7, 1}, QColor(0x9a, 0x96, 0x8a), QColor(0x9a, 0x96, 0x8a)},
        {{5, 26, 7, 1}, QColor(0x9a, 0x96, 0x8a), QColor(0x9a, 0x96, 0x8a)},
        {{17, 25, 10, 1}, outline, outline},
        {{17, 26, 10, 1}, QColor(0xfb, 0xfa, 0xf6), QColor(0xfb, 0xfa, 0xf6)},
        {{5, 28, 2, 1}, QColor(0x2e, 0xb8, 0x3a), QColor(0x2e, 0xb8, 0x3a)},
        {{8, 28, 2, 1}, QColor(0xe8, 0xa0, 0x20), QColor(0xe8, 0xa0, 0x20)},
    };
}

QImage mainIcon(int size)
{
    QImage image = transparentImage(size, size);
    QPainter painter(&image);
    // Size 32 maps one grid unit to one pixel, 16 to half a pixel and 48 to one and a half, so
    // one-unit details do not always fill whole pixels.
    const double scale = size / 32.0;
    painter.scale(scale, scale);
    for (const IconPart &part : mainIconParts()) {
        // The gradient is given in grid units like the rectangle, and the painter scales both
        // together. A flat part simply gets the same colour at both stops.
        QLinearGradient gradient(part.rect.topLeft(), part.rect.bottomLeft());
        gradient.setColorAt(0, part.top);
        gradient.setColorAt(1, part.bottom);
        painter.fillRect(part.rect, gradient);
    }
    return image;
}

// Writes the parts in two passes, gradient definitions first and then the rectangles that refer to
// them, in the same painting order as mainIcon.
bool writeMainIconSvg(const QDir &dir)
{
    QFile file(dir.filePath(QStringLiteral("main-icon.svg")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        return false;
    }
    QTextStream out(&file);
    const std::vector<IconPart> parts = mainIconParts();
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" viewBox=\"0 0 32 32\""
           " shape-rendering=\"crispEdges\">\n";
    out << "  <defs>\n";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The id is the part's index, so numbers are skipped for flat parts: the first two
        // gradients are g1 and g3. The rectangle pass must keep the same test and the same index,
        // or a fill would refer to a gradient that is not defined.
        if (parts[i].top != parts[i].bottom) {
            out << "    <linearGradient id=\"g" << i << "\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
                << "<stop offset=\"0\" stop-color=\"" << parts[i].top.name() << "\"/>"
                << "<stop offset=\"1\" stop-color=\"" << parts[i].bottom.name() << "\"/>"
                << "</linearGradient>\n";
        }
    }
    out << "  </defs>\n";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const IconPart &part = parts[i];
        // QColor::name() gives #rrggbb without alpha, which is enough while the parts are opaque.
        const QString fill = part.top != part.bottom ? QStringLiteral("url(#g%1)").arg(i) : part.top.name();
        out << "  <rect x=\"" << part.rect.x() << "\" y=\"" << part.rect.y() << "\" width=\"" << part.rect.width()
            << "\" height=\"" << part.rect.height() << "\" fill=\"" << fill << "\"/>\n";
    }
    out << "</svg>\n";
    return true;
}

// ---- Chooser icon: a ruled sheet with its top-left corner turned down.

QImage chooserIcon()
{
    QImage image = transparentImage(32, 32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x20, 0x20, 0x20);
    painter.setPen(QPen(ink, 1.0));

    // Half-pixel coordinates keep the 1-pixel outline on whole pixels.
    painter.setBrush(Qt::white);
    // The last point joins back to the first, and that closing edge is the slanted cut across the
    // top-left corner.
    painter.drawPolygon(QPolygonF({{13.5, 1.5}, {26.5, 1.5}, {26.5, 30.5}, {5.5, 30.5}, {5.5, 9.5}}));
    painter.setBrush(QColor(0xc8, 0xc8, 0xc8));
    // The turned-down flap shares the slanted edge with the sheet and is drawn after it, so its
    // grey covers the white.
    painter.drawPolygon(QPolygonF({{5.5, 9.5}, {13.5, 1.5}, {13.5, 9.5}}));

    painter.setRenderHint(QPainter::Antialiasing, false);
    // The first two lines start at x = 16 to clear the flap, which reaches to x = 13.5 and y =
    // 9.5; from y = 12 on the lines can start at 8.
    const QRect lines[] = {
        {16, 5, 8, 1}, {16, 8, 6, 1}, {8, 12, 16, 1}, {8, 15, 15, 1},
        {8, 18, 16, 1}, {8, 21, 13, 1}, {8, 24, 16, 1}, {8, 27, 10, 1},
    };
    for (const QRect &line : lines) {
        painter.fillRect(line, Qt::black);
    }
    return image;
}

// ---- Button face: a light-blue strip, stretched to each button.

QImage buttonFace()
{
    QImage image(125, 27, QImage::Format_RGB32);
    QPainter painter(&image);
    // The gradient spans the full height of 27, and the fill covers every pixel, so this image
    // needs no clearing first.
    QLinearGradient gradient(0, 0, 0, 27);
    gradient.setColorAt(0.0, QColor(0xf3, 0xf9, 0xff));
    gradient.setColorAt(0.45, QColor(0xd9, 0xea, 0xfc));
    gradient.setColorAt(1.0, QColor(0xa9, 0xcc, 0xf2));
    painter.fillRect(image.rect(), gradient);
    return image;
}

// ---- Melody button: blue-to-white rounded button, arrowhead and caption.

QImage melodyButton(bool pressed)
{
    // The two states differ only in the fill of the arrowhead, so swapping the pictures does not
    // shift anything else.
    QImage image = transparentImage(74, 21);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The one-pixel pen is centred on this edge: from 0.5 to 73.5 and 20.5 it covers exactly the
    // outermost pixels of the 74 x 21 image.
    const QRectF body(0.5, 0.5, 73, 20);
    QLinearGradient shading(body.topLeft(), body.topRight());
    shading.setColorAt(0.0, QColor(0x1f, 0x5c, 0xc4));
    shading.setColorAt(0.35, QColor(0x8d, 0xb8, 0xf0));
    shading.setColorAt(1.0, Qt::white);
    painter.setPen(QPen(QColor(0x1a, 0x3f, 0x80), 1.0));
    painter.setBrush(shading);
    painter.drawRoundedRect(body, 5, 5);

    // A faint gloss on the upper half gives the button its rounded look.
    QLinearGradient gloss(0, 1, 0, 10);
    gloss.setColorAt(0.0, QColor(255, 255, 255, 110));
    // The gloss is fully see-through by y = 10, so the lower edge of its rectangle at 10.5 does
    // not show as a line.
    gloss.setColorAt(1.0, QColor(255, 255, 255, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gloss);
    painter.drawRoundedRect(QRectF(1.5, 1.5, 71, 9), 4, 4);

    const QPolygonF arrow({{3.5, 10.5}, {10.5, 5.5}, {10.5, 15.5}});
    painter.setPen(QPen(QColor(0x10, 0x2a, 0x5c), 1.0));
    painter.setBrush(pressed ? QColor(0x10, 0x18, 0x30) : QColor(Qt::white));
    painter.drawPolygon(arrow);

    QFont font(QStringLiteral("DejaVu Sans"));
    // A size in pixels keeps the caption the same height whatever the screen's density; a point
    // size would depend on it.
    font.setPixelSize(11);
    font.setHintingPreference(QFont::PreferFullHinting);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The text area runs from x = 13 to 72, which centres the caption in the space right of the
    // arrowhead rather than on the whole button.
    painter.drawText(QRect(13, 0, 59, 21), Qt::AlignCenter, QStringLiteral("Мелодия"));
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    // Must exist before any picture is drawn, since melodyButton uses fonts.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_assets <output folder>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    // The chain stops at the first failure: later pictures are not drawn, and those already
    // written stay. The output folder must exist, as saving does not create it.
    const bool ok = save(background(), dir, QStringLiteral("background.png"))
        && save(mainIcon(32), dir, QStringLiteral("main-icon.png"))
        && save(mainIcon(16), dir, QStringLiteral("main-icon-16.png"))
        && save(mainIcon(48), dir, QStringLiteral("main-icon-48.png"))
        && save(mainIcon(64), dir, QStringLiteral("main-icon-64.png"))
        && save(mainIcon(128), dir, QStringLiteral("main-icon-128.png")) && writeMainIconSvg(dir)
        && save(chooserIcon(), dir, QStringLiteral("chooser-icon.png"))
        && save(buttonFace(), dir, QStringLiteral("button-face.png"))
        && save(melodyButton(false), dir, QStringLiteral("melody-released.png"))
        && save(melodyButton(true), dir, QStringLiteral("melody-pressed.png"));
    return ok ? 0 : 1;
}
