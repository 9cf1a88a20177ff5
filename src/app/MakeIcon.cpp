// Draws Harborly's application icon and writes it as an .icns file: one PNG image for each size
// from 16 to 1024 pixels, the form macOS reads since 10.7. Usage: harborly_icon OUT.icns

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QtEndian>

#include <cstdio>

namespace {

// The dot of the menu bar in a ring, on a harbour-blue tile of macOS's icon grid.
QImage draw(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 1024.0, size / 1024.0);

    const QRectF tile(100, 100, 824, 824);
    QLinearGradient sea(tile.topLeft(), tile.bottomLeft());
    sea.setColorAt(0, QColor(30, 136, 229));
    sea.setColorAt(1, QColor(13, 71, 161));
    painter.setPen(Qt::NoPen);
    painter.setBrush(sea);
    painter.drawRoundedRect(tile, 185, 185);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 56));
    painter.drawEllipse(QPointF(512, 512), 250, 250);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(52, 199, 89));
    painter.drawEllipse(QPointF(512, 512), 150, 150);
    return image;
}

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void appendBigEndian(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.icns\n", argc > 0 ? argv[0] : "harborly_icon");
        return 2;
    }
    // The element types of the icon family and the pixel size of each.
    const struct {
        const char *type;
        int size;
    } elements[] = {{"icp4", 16},  {"ic11", 32},  {"icp5", 32},  {"ic12", 64},  {"ic07", 128},
                    {"ic13", 256}, {"ic08", 256}, {"ic14", 512}, {"ic09", 512}, {"ic10", 1024}};

    QByteArray body;
    for (const auto &element : elements) {
        const QByteArray data = png(draw(element.size));
        if (data.isEmpty()) {
            std::fprintf(stderr, "harborly_icon: could not make a PNG image\n");
            return 1;
        }
        body.append(element.type, 4);
        appendBigEndian(body, quint32(8 + data.size()));
        body.append(data);
    }
    QByteArray file("icns");
    appendBigEndian(file, quint32(8 + body.size()));
    file.append(body);

    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file) != file.size()) {
        std::fprintf(stderr, "harborly_icon: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
