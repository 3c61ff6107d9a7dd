#include "ui/Kartenansicht.h"

#include "mapsets/TileDownloadList.h"
#include "mapsets/mdlKartensatz.h"
#include "transfer/CacheBuildJob.h"
#include "ui/Forms.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {
constexpr double kGriff = 5; // half the size of a handle, in pixels
// Decoded tiles kept for panning back and zooming, in KiB: 256 full tiles.
constexpr int kBilderKiB = 64 * 1024;

std::int32_t Kacheln(int zoom) { return std::int32_t(1) << zoom; }

// A drawn position to 6 decimals, about 0.1 m: finer than a mouse can point.
double Gerundet(double grad) { return std::round(grad * 1e6) / 1e6; }
} // namespace

TKartenansicht::TKartenansicht(QWidget* parent) : QWidget(parent), oBilder(kBilderKiB) {
    setMinimumSize(320, 240);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(QStringLiteral("Ziehen verschiebt die Karte, Mausrad, Doppelklick und +/- zoomen.\n"
                              "Umschalt+Ziehen zeichnet den Ausschnitt, die Griffe verschieben und ändern ihn."));
    oQuelle.OnGeladen = [this](const TKachel& k, const QByteArray& daten, TKachelHerkunft herkunft,
                               const QByteArray& overlay) { Geladen(k, daten, herkunft, overlay); };
    connect(&oQuelle, &TKachelQuelle::MeldungGeaendert, this, qOverload<>(&QWidget::update));
}

TKartenansicht::~TKartenansicht() { oQuelle.OnGeladen = nullptr; }

void TKartenansicht::Einrichten(const TMorlanMapKartensatz& k, const TProxyConnectionInfo& proxy) {
    oKartensatz = &k;
    oQuelle.Einrichten(k, proxy, EditorSettings().value(QStringLiteral("Download/CaDatei")).toString());
    oBilder.clear();
    setAngefordert.clear();
    sHinweis = k.Lizenz();
    if (sHinweis.isEmpty() && TCacheBuildJob::IstOeffentlicherOsmServer(k.OSMServer()) && !k.IsOfflineOSM())
        sHinweis = QStringLiteral("© OpenStreetMap-Mitwirkende");
    update();
}

void TKartenansicht::SetBereich(const TMapPosition& a, const TMapPosition& b) {
    oNordwest = {std::max(a.lat, b.lat), std::min(a.lon, b.lon)};
    oSuedost = {std::min(a.lat, b.lat), std::max(a.lon, b.lon)};
    update();
}

void TKartenansicht::SetGesperrt(bool gesperrt) {
    bGesperrt = gesperrt;
    update();
}

void TKartenansicht::SetAbdeckung(bool an) {
    bAbdeckung = an;
    update();
}

void TKartenansicht::ZeigeBereich() {
    // The deepest level at which the area still fits, with a margin.
    const double w = std::max(1, width() - 40), h = std::max(1, height() - 40);
    int zoom = 0;
    for (int z = kMaxZoom; z >= 0; --z) {
        const double bw = (LonToTileX(oSuedost.lon, z) - LonToTileX(oNordwest.lon, z)) * kKachel;
        const double bh = (LatToTileY(oSuedost.lat, z) - LatToTileY(oNordwest.lat, z)) * kKachel;
        if (bw <= w && bh <= h) {
            zoom = z;
            break;
        }
    }
    iZoom = zoom;
    dMitteX = (LonToTileX(oNordwest.lon, zoom) + LonToTileX(oSuedost.lon, zoom)) / 2;
    dMitteY = (LatToTileY(oNordwest.lat, zoom) + LatToTileY(oSuedost.lat, zoom)) / 2;
    Nachladen();
}

void TKartenansicht::Zentrieren(const TMapPosition& pos) {
    dMitteX = LonToTileX(pos.lon, iZoom);
    dMitteY = LatToTileY(pos.lat, iZoom);
    Nachladen();
}

QPointF TKartenansicht::Bildpunkt(const TMapPosition& pos) const {
    return {(LonToTileX(pos.lon, iZoom) - dMitteX) * kKachel + width() / 2.0,
            (LatToTileY(pos.lat, iZoom) - dMitteY) * kKachel + height() / 2.0};
}

TMapPosition TKartenansicht::Position(const QPointF& pixel) const {
    const double n = Kacheln(iZoom);
    const double x = std::clamp(dMitteX + (pixel.x() - width() / 2.0) / kKachel, 0.0, n);
    const double y = std::clamp(dMitteY + (pixel.y() - height() / 2.0) / kKachel, 0.0, n);
    return {TileYToLat(y, iZoom), TileXToLon(x, iZoom)};
}

QRectF TKartenansicht::BereichRechteck() const { return QRectF(Bildpunkt(oNordwest), Bildpunkt(oSuedost)); }

void TKartenansicht::Verschieben(const QPointF& pixel) {
    const double n = Kacheln(iZoom);
    dMitteX = std::clamp(dMitteX + pixel.x() / kKachel, 0.0, n);
    dMitteY = std::clamp(dMitteY + pixel.y() / kKachel, 0.0, n);
    Nachladen();
}

void TKartenansicht::ZoomUm(int zoom, const QPointF& pixel) {
    zoom = std::clamp(zoom, 0, kMaxZoom);
    if (zoom == iZoom)
        return;
    // The point under the cursor stays where it is.
    const double f = std::ldexp(1.0, zoom - iZoom);
    const double px = dMitteX + (pixel.x() - width() / 2.0) / kKachel;
    const double py = dMitteY + (pixel.y() - height() / 2.0) / kKachel;
    dMitteX = px * f - (pixel.x() - width() / 2.0) / kKachel;
    dMitteY = py * f - (pixel.y() - height() / 2.0) / kKachel;
    iZoom = zoom;
    const double n = Kacheln(iZoom);
    dMitteX = std::clamp(dMitteX, 0.0, n);
    dMitteY = std::clamp(dMitteY, 0.0, n);
    Nachladen();
}

TKartenansicht::TSicht TKartenansicht::Sichtbar() const {
    TSicht v;
    const std::int32_t n = Kacheln(iZoom);
    v.Links = dMitteX - width() / 2.0 / kKachel;
    v.Oben = dMitteY - height() / 2.0 / kKachel;
    v.x1 = std::max<std::int32_t>(0, static_cast<std::int32_t>(std::floor(v.Links)));
    v.y1 = std::max<std::int32_t>(0, static_cast<std::int32_t>(std::floor(v.Oben)));
    v.x2 = std::min<std::int32_t>(n - 1, static_cast<std::int32_t>(std::floor(v.Links + width() / double(kKachel))));
    v.y2 = std::min<std::int32_t>(n - 1, static_cast<std::int32_t>(std::floor(v.Oben + height() / double(kKachel))));
    return v;
}

// Asks the source for the tiles in view that are not drawn yet, centre first.
void TKartenansicht::Nachladen() {
    update();
    if (!oKartensatz || !isVisible())
        return;
    const TSicht v = Sichtbar();
    std::vector<TKachel> fehlen;
    setAngefordert.clear();
    for (std::int32_t x = v.x1; x <= v.x2; ++x)
        for (std::int32_t y = v.y1; y <= v.y2; ++y) {
            const TKachel k{iZoom, x, y};
            if (!oBilder.contains(k.Schluessel())) {
                fehlen.push_back(k);
                setAngefordert.insert(k.Schluessel());
            }
        }
    const double mx = dMitteX, my = dMitteY;
    std::sort(fehlen.begin(), fehlen.end(), [mx, my](const TKachel& a, const TKachel& b) {
        return std::hypot(a.x + 0.5 - mx, a.y + 0.5 - my) < std::hypot(b.x + 0.5 - mx, b.y + 0.5 - my);
    });
    oQuelle.Anfordern(fehlen);
}

void TKartenansicht::Geladen(const TKachel& k, const QByteArray& daten, TKachelHerkunft herkunft,
                             const QByteArray& overlay) {
    auto* bild = new TBild;
    bild->Herkunft = herkunft;
    if (!daten.isEmpty())
        bild->Bild.loadFromData(daten);
    QPixmap oben;
    if (!bild->Bild.isNull() && !overlay.isEmpty() && oben.loadFromData(overlay)) {
        // Laid over the base as the cache builder's ImageMagick would.
        QPainter p(&bild->Bild);
        p.drawPixmap(bild->Bild.rect(), oben);
    }
    const qsizetype kib = qsizetype(bild->Bild.width()) * bild->Bild.height() * 4 / 1024;
    oBilder.insert(k.Schluessel(), bild, std::max<qsizetype>(1, kib));
    setAngefordert.remove(k.Schluessel());
    if (k.z == iZoom)
        update();
}

QString TKartenansicht::Meldung() const {
    const QString meldung = oQuelle.Meldung();
    if (meldung.isEmpty())
        return {};
    const TSicht v = Sichtbar();
    for (std::int32_t x = v.x1; x <= v.x2; ++x)
        for (std::int32_t y = v.y1; y <= v.y2; ++y)
            if (const TBild* b = oBilder.object(TKachel{iZoom, x, y}.Schluessel());
                b && b->Herkunft == TKachelHerkunft::Fehlt)
                return meldung;
    return {};
}

void TKartenansicht::ZeichneKachel(QPainter& p, const TKachel& k, const QRectF& ziel) {
    if (const TBild* b = oBilder.object(k.Schluessel()); b && !b->Bild.isNull()) {
        p.drawPixmap(ziel, b->Bild, QRectF(b->Bild.rect()));
        return;
    }
    // Until it arrives, a coarser tile already at hand stands in.
    if (!oBilder.contains(k.Schluessel()))
        for (int d = 1; d <= 4 && d <= k.z; ++d) {
            const TBild* b = oBilder.object(TKachel{k.z - d, k.x >> d, k.y >> d}.Schluessel());
            if (!b || b->Bild.isNull())
                continue;
            const double teil = b->Bild.width() / std::ldexp(1.0, d);
            const QRectF quelle((k.x & ((1 << d) - 1)) * teil, (k.y & ((1 << d) - 1)) * teil, teil, teil);
            p.drawPixmap(ziel, b->Bild, quelle);
            return;
        }
    p.fillRect(ziel, QColor(246, 246, 246));
    p.setPen(QColor(205, 205, 205));
    p.drawRect(ziel.adjusted(0, 0, -1, -1));
}

void TKartenansicht::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(222, 222, 222));
    const TSicht v = Sichtbar();

    // The area's tiles at this level, for the coverage tint.
    const TTileRange bereich(oNordwest, oSuedost, iZoom);

    for (std::int32_t x = v.x1; x <= v.x2; ++x)
        for (std::int32_t y = v.y1; y <= v.y2; ++y) {
            const TKachel k{iZoom, x, y};
            const QRectF ziel(std::floor((x - v.Links) * kKachel), std::floor((y - v.Oben) * kKachel), kKachel,
                              kKachel);
            ZeichneKachel(p, k, ziel);
            if (bAbdeckung && bereich.Contains(x, y))
                if (const TBild* b = oBilder.object(k.Schluessel()))
                    p.fillRect(ziel, b->Herkunft == TKachelHerkunft::Lokal ? QColor(0, 170, 0, 90)
                                                                           : QColor(220, 0, 0, 90));
        }

    // The download area.
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = BereichRechteck().normalized();
    const QColor blau(20, 90, 200);
    p.setBrush(QColor(20, 90, 200, bGesperrt ? 25 : 40));
    p.setPen(QPen(blau, 2, bGesperrt ? Qt::DashLine : Qt::SolidLine));
    p.drawRect(r);
    if (!bGesperrt) {
        p.setPen(QPen(blau, 1));
        p.setBrush(Qt::white);
        const QPointF griffe[] = {r.topLeft(),   r.topRight(),   r.bottomLeft(), r.bottomRight(), r.center(),
                                  QPointF(r.center().x(), r.top()),  QPointF(r.center().x(), r.bottom()),
                                  QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y())};
        for (const QPointF& g : griffe)
            p.drawRect(QRectF(g.x() - kGriff, g.y() - kGriff, 2 * kGriff, 2 * kGriff));
    }
    p.setRenderHint(QPainter::Antialiasing, false);

    // Level and the tile's owner in the corners.
    const QString stufe = QStringLiteral("Zoom-Level %1").arg(iZoom);
    const QFontMetrics fm = p.fontMetrics();
    const auto ecke = [&](const QString& text, bool rechts) {
        const QRect t = fm.boundingRect(text).adjusted(-4, -2, 4, 2);
        const QRect ziel(rechts ? width() - t.width() : 0, height() - t.height(), t.width(), t.height());
        p.fillRect(ziel, QColor(255, 255, 255, 200));
        p.setPen(Qt::black);
        p.drawText(ziel, Qt::AlignCenter, text);
    };
    ecke(stufe, false);
    if (!sHinweis.isEmpty())
        ecke(sHinweis, true);
    // Why squares stay grey, in a bar above the corners.
    if (const QString meldung = Meldung(); !meldung.isEmpty()) {
        const int hoehe = fm.height() + 6;
        const QRect balken(0, height() - 2 * hoehe + 2, width(), hoehe);
        p.fillRect(balken, QColor(170, 30, 30, 225));
        p.setPen(Qt::white);
        p.drawText(balken.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   fm.elidedText(meldung, Qt::ElideMiddle, balken.width() - 12));
    }
    if (hasFocus()) {
        p.setPen(QPen(palette().highlight().color(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

TKartenansicht::TGriff TKartenansicht::GriffBei(const QPointF& pixel) const {
    if (bGesperrt)
        return TGriff::Keiner;
    const QRectF r = BereichRechteck().normalized();
    const auto nahe = [&](const QPointF& g) {
        return std::abs(pixel.x() - g.x()) <= kGriff + 2 && std::abs(pixel.y() - g.y()) <= kGriff + 2;
    };
    const struct {
        QPointF Punkt;
        TGriff Griff;
    } griffe[] = {{r.topLeft(), TGriff::NW},
                  {r.topRight(), TGriff::NO},
                  {r.bottomLeft(), TGriff::SW},
                  {r.bottomRight(), TGriff::SO},
                  {r.center(), TGriff::Mitte},
                  {QPointF(r.center().x(), r.top()), TGriff::Nord},
                  {QPointF(r.center().x(), r.bottom()), TGriff::Sued},
                  {QPointF(r.left(), r.center().y()), TGriff::West},
                  {QPointF(r.right(), r.center().y()), TGriff::Ost}};
    for (const auto& g : griffe)
        if (nahe(g.Punkt))
            return g.Griff;
    return TGriff::Keiner;
}

void TKartenansicht::SetBereichPixel(const QRectF& rechteck, bool behalten) {
    const QRectF r = rechteck.normalized();
    const auto lat = [&](double y) {
        if (behalten && y == oStartRechteck.top())
            return oStartNordwest.lat;
        if (behalten && y == oStartRechteck.bottom())
            return oStartSuedost.lat;
        return Gerundet(Position({0, y}).lat);
    };
    const auto lon = [&](double x) {
        if (behalten && x == oStartRechteck.left())
            return oStartNordwest.lon;
        if (behalten && x == oStartRechteck.right())
            return oStartSuedost.lon;
        return Gerundet(Position({x, 0}).lon);
    };
    SetBereich({lat(r.top()), lon(r.left())}, {lat(r.bottom()), lon(r.right())});
    emit BereichGeaendert();
}

void TKartenansicht::Kursor(const QPointF& pixel) {
    switch (GriffBei(pixel)) {
    case TGriff::Nord:
    case TGriff::Sued: setCursor(Qt::SizeVerCursor); break;
    case TGriff::West:
    case TGriff::Ost: setCursor(Qt::SizeHorCursor); break;
    case TGriff::NW:
    case TGriff::SO: setCursor(Qt::SizeFDiagCursor); break;
    case TGriff::NO:
    case TGriff::SW: setCursor(Qt::SizeBDiagCursor); break;
    case TGriff::Mitte: setCursor(Qt::SizeAllCursor); break;
    case TGriff::Keiner:
        setCursor(!bGesperrt && bWerkzeug ? Qt::CrossCursor : Qt::OpenHandCursor);
        break;
    }
}

void TKartenansicht::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const QPointF pos = event->position();
    oStart = oLetzter = pos;
    oStartRechteck = BereichRechteck().normalized();
    oStartNordwest = oNordwest;
    oStartSuedost = oSuedost;
    eGriff = GriffBei(pos);
    if (eGriff != TGriff::Keiner)
        eZiehen = TZiehen::Griff;
    else if (!bGesperrt && !(event->modifiers() & Qt::ControlModifier) &&
             (bWerkzeug || (event->modifiers() & Qt::ShiftModifier)))
        eZiehen = TZiehen::Zeichnen;
    else {
        eZiehen = TZiehen::Schwenken;
        setCursor(Qt::ClosedHandCursor);
    }
}

void TKartenansicht::mouseMoveEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    switch (eZiehen) {
    case TZiehen::Nichts: Kursor(pos); return;
    case TZiehen::Schwenken: Verschieben(oLetzter - pos); break;
    case TZiehen::Zeichnen: SetBereichPixel(QRectF(oStart, pos), false); break;
    case TZiehen::Griff: {
        QRectF r = oStartRechteck;
        const QPointF d = pos - oStart;
        switch (eGriff) {
        case TGriff::Mitte: r.translate(d); break;
        case TGriff::Nord: r.setTop(r.top() + d.y()); break;
        case TGriff::Sued: r.setBottom(r.bottom() + d.y()); break;
        case TGriff::West: r.setLeft(r.left() + d.x()); break;
        case TGriff::Ost: r.setRight(r.right() + d.x()); break;
        case TGriff::NW: r.setTopLeft(r.topLeft() + d); break;
        case TGriff::NO: r.setTopRight(r.topRight() + d); break;
        case TGriff::SW: r.setBottomLeft(r.bottomLeft() + d); break;
        case TGriff::SO: r.setBottomRight(r.bottomRight() + d); break;
        case TGriff::Keiner: break;
        }
        SetBereichPixel(r, true);
        break;
    }
    }
    oLetzter = pos;
}

void TKartenansicht::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    eZiehen = TZiehen::Nichts;
    Kursor(event->position());
}

void TKartenansicht::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(event);
    ZoomUm(iZoom + 1, event->position());
}

void TKartenansicht::wheelEvent(QWheelEvent* event) {
    iRad += event->angleDelta().y();
    const int schritte = iRad / 120;
    iRad -= schritte * 120;
    if (schritte != 0)
        ZoomUm(iZoom + schritte, event->position());
    event->accept();
}

void TKartenansicht::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Plus: ZoomIn(); break;
    case Qt::Key_Minus: ZoomOut(); break;
    case Qt::Key_Left: Verschieben({-64, 0}); break;
    case Qt::Key_Right: Verschieben({64, 0}); break;
    case Qt::Key_Up: Verschieben({0, -64}); break;
    case Qt::Key_Down: Verschieben({0, 64}); break;
    default: QWidget::keyPressEvent(event); return;
    }
}

void TKartenansicht::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Nachladen();
}

void TKartenansicht::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Nachladen();
}

void TKartenansicht::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A closed dialog asks no server for anything.
    oQuelle.Anhalten();
    setAngefordert.clear();
}

void AddKartenWerkzeuge(QBoxLayout* zeile, TKartenansicht* karte) {
    QWidget* parent = karte->parentWidget();
    const auto button = [&](const char* name, const QString& text, const QString& tip) {
        auto* b = Named(new QToolButton(parent), name);
        b->setText(text);
        b->setToolTip(tip);
        zeile->addWidget(b);
        return b;
    };
    QObject::connect(button("btnZoomIn", QStringLiteral("+"), QStringLiteral("Hineinzoomen")), &QToolButton::clicked,
                     karte, &TKartenansicht::ZoomIn);
    QObject::connect(button("btnZoomOut", QStringLiteral("\u2212"), QStringLiteral("Herauszoomen")),
                     &QToolButton::clicked, karte, &TKartenansicht::ZoomOut);
    QObject::connect(button("btnAusschnittZeigen", QStringLiteral("Ausschnitt zeigen"),
                            QStringLiteral("Die Karte so zoomen, dass der ganze Ausschnitt zu sehen ist")),
                     &QToolButton::clicked, karte, &TKartenansicht::ZeigeBereich);
}
