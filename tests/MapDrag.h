#pragma once

// Mouse drags on a map view and the slippy-map geometry the tests expect,
// worked out here on their own rather than through the view's functions.
#include "mapsets/MorlanMap_JALMath.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <cmath>

inline void Drag(QWidget* w, const QPointF& from, const QPointF& to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    const auto send = [&](QEvent::Type type, const QPointF& at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, mods);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// A map of `size` pixels at level `zoom` with `centre` in its middle.
struct TMapGeometry {
    QSize size;
    int zoom;
    TMapPosition centre;

    double N() const { return std::ldexp(1.0, zoom); }
    double CX() const { return (centre.lon + 180) / 360 * N(); }
    double CY() const {
        const double r = centre.lat * M_PI / 180;
        return (1 - std::asinh(std::tan(r)) / M_PI) / 2 * N();
    }
    TMapPosition At(const QPointF& p) const {
        const double x = CX() + (p.x() - size.width() / 2.0) / 256;
        const double y = CY() + (p.y() - size.height() / 2.0) / 256;
        return {std::atan(std::sinh(M_PI * (1 - 2 * y / N()))) * 180 / M_PI, x / N() * 360 - 180};
    }
    // The pixel of tile (x, y) + fraction.
    QPointF Pixel(double tileX, double tileY) const {
        return {(tileX - CX()) * 256 + size.width() / 2.0, (tileY - CY()) * 256 + size.height() / 2.0};
    }
    QPointF Pixel(const TMapPosition& p) const {
        const double r = p.lat * M_PI / 180;
        return Pixel((p.lon + 180) / 360 * N(), (1 - std::asinh(std::tan(r)) / M_PI) / 2 * N());
    }
};
