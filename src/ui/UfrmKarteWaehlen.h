#pragma once

#include "config/TProxyConnectionInfo.h"
#include "mapsets/MorlanMap_JALMath.h"

#include <QDialog>

class QPushButton;
class TKartenansicht;
class TMorlanMapKartensatz;

// A map on which the map set editor's limits are drawn instead of typed.
// Opened without blocking; "Übernehmen" accepts it with the drawn area.
class TfrmKarteWaehlen : public QDialog {
    Q_OBJECT
public:
    explicit TfrmKarteWaehlen(QWidget* parent = nullptr);

    void Oeffnen(const TMorlanMapKartensatz& kartensatz, const TProxyConnectionInfo& proxy, const TMapPosition& pos1,
                 const TMapPosition& pos2);
    // Whether the user drew or moved the area since it was opened.
    bool Geaendert() const { return bGeaendert; }
    TMapPosition Nordwest() const;
    TMapPosition Suedost() const;
    TKartenansicht* Karte() const { return oKarte; }
    // A locked area is shown, never changed or taken over.
    void SetGesperrt(bool gesperrt);

private:
    TKartenansicht* oKarte;
    QPushButton* cmdUebernehmen;
    bool bGeaendert = false;
};
