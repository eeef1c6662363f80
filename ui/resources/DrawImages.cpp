// Draws the plug-in's bundle images into a folder (by default the folder of
// this file's images/): the tool icons, the pen cursors, the maker's logo in
// two sizes and the alert logo. Run it by hand after changing a drawing:
//   zuvo_draw_images ui/resources/images
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>
#include <functional>

namespace {

const QColor kInk(0x30, 0x30, 0x30);
const QColor kAccent(0x1f, 0x7a, 0xc9);

// Draws with painter coordinates of size logical x logical spread over the image.
QImage draw(int width, int height, qreal logicalWidth, const std::function<void(QPainter&)>& body) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(width / logicalWidth, width / logicalWidth);
    body(painter);
    painter.end();
    return image;
}

// An open hand, palm down, fingers up.
void hand(QPainter& p) {
    p.setPen(QPen(kInk, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0xf4, 0xf4, 0xf4));
    QPainterPath path;
    const qreal fingerTops[4] = {6.5, 4.5, 5.0, 7.5};
    const qreal fingerX[4] = {10.0, 13.5, 17.0, 20.5};
    for (int i = 0; i < 4; ++i)
        path.addRoundedRect(QRectF(fingerX[i], fingerTops[i], 3.2, 14), 1.6, 1.6);
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(-1.6, -7, 3.2, 10), 1.6, 1.6);
    QTransform t;
    t.translate(8.2, 17.5);
    t.rotate(-38);
    path = path.united(t.map(thumb));
    path = path.united([] {
        QPainterPath palm;
        palm.addRoundedRect(QRectF(9.5, 13, 14.5, 13.5), 5, 5);
        return palm;
    }());
    p.drawPath(path.simplified());
    // Creases between the fingers.
    p.setPen(QPen(kInk, 0.8, Qt::SolidLine, Qt::RoundCap));
    for (int i = 1; i < 4; ++i)
        p.drawLine(QPointF(fingerX[i] - 0.15, 14.5), QPointF(fingerX[i] - 0.15, 17));
}

// The nib of a drawing pen, its tip at the origin, pointing up and to the
// left, length about 1 (scaled by the caller).
QPainterPath nib() {
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(0.36, 0.70);
    path.quadTo(0.60, 0.80, 0.80, 0.60);
    path.lineTo(0.70, 0.36);
    path.closeSubpath();
    return path;
}

void drawNib(QPainter& p, qreal scale, const QColor& fill, const QColor& outline,
             qreal outlineWidth) {
    QTransform t;
    t.scale(scale, scale);
    const QPainterPath body = t.map(nib());
    p.setPen(QPen(outline, outlineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPath(body);
    // Slit and vent hole.
    p.setPen(QPen(Qt::white, outlineWidth * 0.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0.06, 0.06) * scale, QPointF(0.42, 0.42) * scale);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(0.46, 0.46) * scale, 0.07 * scale, 0.07 * scale);
    // The holder behind the nib.
    p.setPen(QPen(outline, outlineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    QPainterPath holder;
    holder.moveTo(QPointF(0.78, 0.52) * scale);
    holder.lineTo(QPointF(0.98, 0.72) * scale);
    holder.lineTo(QPointF(0.72, 0.98) * scale);
    holder.lineTo(QPointF(0.52, 0.78) * scale);
    holder.closeSubpath();
    p.drawPath(holder);
}

// The pen tool: a nib over a short curve with its two anchor points.
void pen(QPainter& p) {
    p.setPen(QPen(kAccent, 1.4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath curve;
    curve.moveTo(3, 28);
    curve.cubicTo(9, 16, 18, 30, 29, 22);
    p.drawPath(curve);
    p.setBrush(Qt::white);
    p.setPen(QPen(kAccent, 1.0));
    p.drawRect(QRectF(1.5, 26.5, 3, 3));
    p.drawRect(QRectF(27.5, 20.5, 3, 3));
    p.translate(6, 2);
    drawNib(p, 20, kInk, kInk, 1.0);
}

// The polygon-outline tool: a round brush with a freehand stroke.
void brush(QPainter& p) {
    p.setPen(QPen(kAccent, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath stroke;
    stroke.moveTo(2, 29);
    stroke.cubicTo(6, 24, 9, 31, 13, 26);
    p.drawPath(stroke);
    p.save();
    p.translate(16, 16);
    p.rotate(45);
    // Handle.
    p.setPen(QPen(kInk, 1.0));
    p.setBrush(QColor(0x9a, 0x63, 0x3a));
    p.drawRoundedRect(QRectF(-2.2, -17, 4.4, 13), 2, 2);
    // Ferrule.
    p.setBrush(QColor(0xc8, 0xc8, 0xc8));
    p.drawRect(QRectF(-2.6, -4.5, 5.2, 4.5));
    // Bristles.
    QPainterPath tip;
    tip.moveTo(-2.6, 0);
    tip.cubicTo(-3.2, 5, -1, 9, 0, 11);
    tip.cubicTo(1, 9, 3.2, 5, 2.6, 0);
    tip.closeSubpath();
    p.setBrush(kInk);
    p.drawPath(tip);
    p.restore();
}

// The pen cursor: black nib with a white outline, its tip on pixel (0, 0);
// sign 0 none, 1 plus, -1 minus, in the lower right corner.
void penCursor(QPainter& p, int sign) {
    p.translate(0.5, 0.5);
    drawNib(p, 20, Qt::black, Qt::white, 1.0);
    if (sign == 0) return;
    const QPointF c(25, 25);
    auto mark = [&](const QPen& pen) {
        p.setPen(pen);
        p.drawLine(c - QPointF(4, 0), c + QPointF(4, 0));
        if (sign > 0) p.drawLine(c - QPointF(0, 4), c + QPointF(0, 4));
    };
    mark(QPen(Qt::white, 4.0, Qt::SolidLine, Qt::SquareCap));
    mark(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::SquareCap));
}

// The maker's mark and name, on a 150 x 40 layout.
void logo(QPainter& p) {
    // Mark: a hexagonal aperture of six blades.
    const QPointF centre(20, 20);
    for (int i = 0; i < 6; ++i) {
        p.save();
        p.translate(centre);
        p.rotate(60 * i);
        QPainterPath blade;
        blade.moveTo(0, -16);
        blade.lineTo(13.9, -8);
        blade.lineTo(6, -3.5);
        blade.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromHsv(205 + 6 * i, 200, 150 + 15 * (i % 3)));
        p.drawPath(blade);
        p.restore();
    }
    QFont name(QStringLiteral("DejaVu Sans"));
    name.setPixelSize(17);
    name.setBold(true);
    name.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
    p.setFont(name);
    p.setPen(kInk);
    p.drawText(QRectF(42, 5, 108, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("TORVANE"));
    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(9);
    sub.setLetterSpacing(QFont::AbsoluteSpacing, 3.2);
    p.setFont(sub);
    p.setPen(kAccent);
    p.drawText(QRectF(43, 24, 108, 12), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("IMAGING"));
}

// The plug-in's own logo: a lens over a photograph with specks, one of them
// being lifted away.
void alertLogo(QPainter& p) {
    QLinearGradient sky(0, 8, 0, 120);
    sky.setColorAt(0, QColor(0x5d, 0xa9, 0xe9));
    sky.setColorAt(1, QColor(0x1b, 0x4f, 0x8a));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRoundedRect(QRectF(8, 8, 112, 112), 24, 24);
    // Hills of the photograph.
    QPainterPath hills;
    hills.moveTo(8, 92);
    hills.cubicTo(40, 70, 70, 100, 120, 78);
    hills.lineTo(120, 96);
    hills.arcTo(QRectF(72, 72, 48, 48), 0, -90);
    hills.lineTo(32, 120);
    hills.arcTo(QRectF(8, 72, 48, 48), 270, -90);
    hills.closeSubpath();
    p.setBrush(QColor(0x2e, 0x8b, 0x57));
    p.drawPath(hills);
    // Specks of dust outside the lens.
    p.setBrush(QColor(0x10, 0x10, 0x10, 200));
    p.drawEllipse(QPointF(26, 30), 3, 3);
    p.drawEllipse(QPointF(100, 100), 2.5, 2.5);
    p.drawEllipse(QPointF(104, 30), 2, 2);
    // The lens shows the picture clean.
    const QPointF lens(60, 58);
    QRadialGradient glass(lens - QPointF(10, 10), 40);
    glass.setColorAt(0, QColor(255, 255, 255, 150));
    glass.setColorAt(1, QColor(255, 255, 255, 40));
    p.setBrush(glass);
    p.setPen(QPen(Qt::white, 7));
    p.drawEllipse(lens, 30, 30);
    p.setPen(QPen(Qt::white, 10, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(lens + QPointF(22, 22), lens + QPointF(44, 44));
    // The speck being lifted, with a spark.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x10, 0x10, 0x10, 110));
    p.drawEllipse(QPointF(52, 50), 4, 4);
    p.setPen(QPen(QColor(0xff, 0xe0, 0x66), 2.2, Qt::SolidLine, Qt::RoundCap));
    const QPointF spark(70, 44);
    for (int i = 0; i < 4; ++i) {
        QTransform r;
        r.rotate(45 * i);
        p.drawLine(spark + r.map(QPointF(0, -6)), spark + r.map(QPointF(0, 6)));
    }
}

bool save(const QImage& image, const QString& folder, const char* name) {
    const QString path = folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ZUVO_IMAGES_DIR);
    QDir().mkpath(folder);
    bool ok = true;
    ok &= save(draw(32, 32, 32, hand), folder, "hand");
    ok &= save(draw(32, 32, 32, pen), folder, "pen");
    ok &= save(draw(32, 32, 32, brush), folder, "brush");
    ok &= save(draw(32, 32, 32, [](QPainter& p) { penCursor(p, 0); }), folder, "pen-cursor");
    ok &= save(draw(32, 32, 32, [](QPainter& p) { penCursor(p, 1); }), folder, "pen-cursor-add");
    ok &= save(draw(32, 32, 32, [](QPainter& p) { penCursor(p, -1); }), folder, "pen-cursor-sub");
    ok &= save(draw(150, 40, 150, logo), folder, "tvx-logo");
    ok &= save(draw(300, 80, 150, logo), folder, "tvx-logo2x");
    ok &= save(draw(128, 128, 128, alertLogo), folder, "AlertLogo");
    return ok ? 0 : 1;
}
