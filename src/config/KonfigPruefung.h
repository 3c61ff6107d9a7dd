#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>

class TMapKonfiguration;

// One step of the configuration check: its lines, the fault it found (empty
// when none), whether a blank line closes the group it ends, and the map set
// it checks (its index in the configuration, -1 for the basic data).
struct TPruefSchritt {
    QStringList Zeilen;
    QString Fehler;
    bool Leerzeile = false;
    int Kartensatz = -1;
};

// The configuration check run: the tactical symbols folder, then for every
// map set its data, its local and its server cache. It yields one step at a
// time so a window can show each with a pause and a command line at once.
class TKonfigPruefung {
public:
    explicit TKonfigPruefung(const TMapKonfiguration& konfig);

    // 3 per map set and 1 for the basic data: the gauge's steps.
    int Schritte() const;
    // The next step, false when the run is over.
    bool Next(TPruefSchritt& schritt);
    bool FehlerGefunden() const { return bFehler; }
    // The verdict line once the run is over.
    QString Urteil() const;

    // How a fault reads in the list: a marker line, then the message indented.
    static QStringList FehlerZeilen(const QString& message);
    // A step's lines as the list shows them: its own, then its fault's.
    static QStringList Ausgabe(const TPruefSchritt& schritt);

private:
    const TMapKonfiguration& oKonfig;
    int iSchritt = 0;
    bool bFehler = false;
};
