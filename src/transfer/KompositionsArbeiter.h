#pragma once

#include "config/ImageMagickLookup.h"

#include <QObject>
#include <QString>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QProcess;
class QTimer;

// The composition program beside this one ("orbana-komposition"), empty when
// it is not there. It loads ImageMagick's library once and lays overlays over
// tiles for as long as it runs, one tile at a time.
QString KompositionsProgramm();
// Tests run from another folder than the program's.
void SetKompositionsProgramm(const QString& pfad);

// The composition program's side: answers the requests on `ein` on `aus`
// until `ein` ends. Its return is the program's exit code.
int KompositionsDienst(const TImageMagickInfo& info, FILE* ein, FILE* aus);

// Composition programs, one per core, started when first needed and kept for
// the run: each tile costs a line over a pipe instead of a process. A tile
// whose program ends gets a new one; one that ends two fails alone, as does
// one that outlasts the limit (its program is killed).
// Where no program can run (none beside this one, the library missing or of
// another version), Brauchbar() turns false and the caller runs convert.
class TKompositionsArbeiter : public QObject {
    Q_OBJECT
public:
    using TFertig = std::function<void(std::exception_ptr)>;
    TKompositionsArbeiter(const TImageMagickInfo& info, QObject* parent = nullptr);
    ~TKompositionsArbeiter() override;

    // False once it is plain that no composition program can serve.
    bool Brauchbar();
    // Lays `oben` over `unten` into `ziel`; `fertig` runs once, from the
    // loop. When the programs turn out unusable meanwhile, `sonst` takes the
    // tile instead (the caller's convert) and `fertig` never runs.
    void Komponieren(const QString& unten, const QString& oben, const QString& ziel, const QString& tile,
                     int limitMs, TFertig fertig, std::function<void()> sonst);
    // Ends every tile waiting or in work with EBenutzerabbruch; programs in
    // work are killed, so none writes after its tile's files are gone.
    void Abbrechen();

private:
    struct TAuftrag;
    struct TArbeiter;
    void Verteilen();
    void Starten(TArbeiter& a);
    void Lesen(TArbeiter& a);
    // Ends `a`'s tile with `fehler`; `programmWeg`: the program hung or crashed and goes.
    void Ende(TArbeiter& a, std::exception_ptr fehler, bool programmWeg);
    void Aufgeben(const QString& grund);
    void Entfernen(TArbeiter& a);

    TImageMagickInfo oInfo;
    int iBrauchbar = -1; // unknown until first asked
    std::deque<std::shared_ptr<TAuftrag>> lstWarten;
    std::vector<std::unique_ptr<TArbeiter>> lstArbeiter;
};
