#pragma once

// Real pictures for tests, made with Qt's PNG writer.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRandomGenerator>
#include <cmath>

inline QByteArray PngTile(const QColor& colour) {
    QImage image(256, 256, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A picture of noise that does not compress: about `kb` kilobytes as a PNG.
inline QByteArray RauschenPng(int kb, quint32 seed = 1) {
    const int seite = int(std::sqrt(kb * 1024 / 3.0)) + 1;
    QImage image(seite, seite, QImage::Format_RGB888);
    QRandomGenerator zufall(seed);
    for (int y = 0; y < seite; ++y)
        for (int x = 0; x < seite; ++x)
            image.setPixel(x, y, zufall.generate() | 0xff000000u);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}
