#pragma once

#include "config/TProxyConnectionInfo.h"
#include "mapsets/MorlanMap_JALMath.h"
#include "transfer/KachelQuelle.h"

#include <QCache>
#include <QPixmap>
#include <QSet>
#include <QWidget>

class QBoxLayout;
class TMorlanMapKartensatz;

// A slippy map of one map set with the download area as a rectangle on it.
// Drag pans, the wheel and +/- zoom; Shift-drag (or any drag with the area
// tool on) draws a new area, the handles move and resize it. Tiles come from
// TKachelQuelle; a tile nobody has is a plain grid square.
class TKartenansicht : public QWidget {
    Q_OBJECT
public:
    explicit TKartenansicht(QWidget* parent = nullptr);
    ~TKartenansicht() override;

    void Einrichten(const TMorlanMapKartensatz& kartensatz, const TProxyConnectionInfo& proxy);

    // The area, north-west and south-east corner. Setting it never emits, and
    // an area set here comes back exactly; one the user drew or changed holds
    // 6 decimals (about 0.1 m), except the edges a handle left alone.
    void SetBereich(const TMapPosition& pos1, const TMapPosition& pos2);
    TMapPosition BereichNordwest() const { return oNordwest; }
    TMapPosition BereichSuedost() const { return oSuedost; }
    // Zooms and centres so the whole area is in view.
    void ZeigeBereich();

    // A locked area is shown but cannot be drawn, moved or resized.
    void SetGesperrt(bool gesperrt);
    bool Gesperrt() const { return bGesperrt; }
    // With the tool on, a plain drag draws the area instead of panning.
    void SetWerkzeug(bool an) { bWerkzeug = an; }
    // Tints the area's tiles at the shown level: held by the local cache or not.
    void SetAbdeckung(bool an);

    int ZoomStufe() const { return iZoom; }
    void SetZoomStufe(int zoom) { ZoomUm(zoom, QPointF(width() / 2.0, height() / 2.0)); }
    void ZoomIn() { SetZoomStufe(iZoom + 1); }
    void ZoomOut() { SetZoomStufe(iZoom - 1); }
    void Verschieben(const QPointF& pixel);
    void Zentrieren(const TMapPosition& pos);

    // Where the area lies on the widget, in pixels.
    QRectF BereichRechteck() const;
    QPointF Bildpunkt(const TMapPosition& pos) const;
    TMapPosition Position(const QPointF& pixel) const;
    // No tile of the view is still being loaded.
    bool Vollstaendig() const { return setAngefordert.isEmpty(); }
    // The line on the map that says why tiles in view are missing: the
    // source's reason while a tile in view failed, otherwise empty.
    QString Meldung() const;
    TKachelQuelle& Quelle() { return oQuelle; }

    static constexpr int kMaxZoom = 18;
    static constexpr int kKachel = 256;

signals:
    // The user drew, moved or resized the area.
    void BereichGeaendert();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct TBild {
        QPixmap Bild; // null when nobody has the tile or it does not decode
        TKachelHerkunft Herkunft = TKachelHerkunft::Fehlt;
    };
    enum class TGriff { Keiner, Nord, Sued, West, Ost, NW, NO, SW, SO, Mitte };
    enum class TZiehen { Nichts, Schwenken, Zeichnen, Griff };

    // The tiles in view and where the view's corner lies, in tiles.
    struct TSicht {
        double Links = 0, Oben = 0;
        std::int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
    };
    TSicht Sichtbar() const;
    void ZoomUm(int zoom, const QPointF& pixel);
    void Nachladen();
    void Geladen(const TKachel& kachel, const QByteArray& daten, TKachelHerkunft herkunft,
                 const QByteArray& overlay);
    TGriff GriffBei(const QPointF& pixel) const;
    // The user's area from its pixel rectangle. With `behalten` an edge still
    // at its pixel from the start of the drag keeps its value.
    void SetBereichPixel(const QRectF& rechteck, bool behalten);
    void ZeichneKachel(QPainter& p, const TKachel& k, const QRectF& ziel);
    void Kursor(const QPointF& pixel);

    const TMorlanMapKartensatz* oKartensatz = nullptr;
    TKachelQuelle oQuelle;
    QCache<quint64, TBild> oBilder;
    QSet<quint64> setAngefordert;
    int iZoom = 3;
    double dMitteX = 4, dMitteY = 4; // the centre in tiles of the shown level
    TMapPosition oNordwest{55, 5}, oSuedost{47, 15};
    bool bGesperrt = false, bWerkzeug = false, bAbdeckung = false;
    TZiehen eZiehen = TZiehen::Nichts;
    TGriff eGriff = TGriff::Keiner;
    QPointF oStart, oLetzter;
    QRectF oStartRechteck;
    TMapPosition oStartNordwest, oStartSuedost;
    int iRad = 0; // wheel steps not yet used
    QString sHinweis; // copyright line in the corner
};

// The map's buttons "+", "−" and "Ausschnitt zeigen", added to a row of its window.
void AddKartenWerkzeuge(QBoxLayout* zeile, TKartenansicht* karte);
