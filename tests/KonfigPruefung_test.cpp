#include "config/KonfigPruefung.h"

#include "TestSupport.h"
#include "config/mdlOrbanaKonfiguration.h"

#include <QDir>

namespace {

// The whole run as the command line prints it: lines, fault lines, blanks.
QStringList RunAll(TKonfigPruefung& p, int& steps) {
    QStringList out;
    TPruefSchritt s;
    steps = 0;
    while (p.Next(s)) {
        ++steps;
        out << TKonfigPruefung::Ausgabe(s);
        if (s.Leerzeile)
            out << QString();
    }
    return out;
}

TEST(KonfigPruefung, YieldsEveryStepWithItsFaultsAndTheVerdict) {
    QTemporaryDir dir;
    TMapKonfiguration k;
    k.SetPfadTaktZeichen(dir.filePath("fehlt") + "/");
    k.Kartensaetze()[0]->SetID(0);
    k.Kartensaetze()[0]->SetNAME("Basis");
    auto zweiter = std::make_unique<TMorlanMapKartensatz>();
    zweiter->SetID(1);
    zweiter->SetNAME("Lokal");
    zweiter->SetCacheLokal(dir.filePath("lokal"));
    zweiter->SetForceOfflineCacheServer(true);
    k.Kartensaetze().push_back(std::move(zweiter));

    TKonfigPruefung p(k);
    EXPECT_EQ(p.Schritte(), 7);
    int steps = 0;
    const QStringList lines = RunAll(p, steps);
    EXPECT_EQ(steps, 7);
    EXPECT_EQ(lines, QStringList({"Grunddaten werden überprüft...", "   Fehler gefunden!",
                                  "   Das Verzeichnis für die Taktischen Zeichen konnte nicht gefunden werden.", "",
                                  "Kartensatz \"Basis\" wird überprüft...", " Grunddaten...", " Lokaler Cache...",
                                  "   Fehler gefunden!", "   Lokales Cache-Verzeichnis nicht definiert.",
                                  " Server-Cache...", "   Fehler gefunden!",
                                  "   Server-Cache-Verzeichnis nicht definiert.", "",
                                  "Kartensatz \"Lokal\" wird überprüft...", " Grunddaten...", " Lokaler Cache...", ""}));
    EXPECT_TRUE(p.FehlerGefunden());
    EXPECT_EQ(p.Urteil(), "Es sind Fehler aufgetreten, Bitte prüfen Sie die Meldungen!");
    TPruefSchritt after;
    EXPECT_FALSE(p.Next(after));

    // each step names the map set it belongs to, for the list to open it
    TKonfigPruefung again(k);
    QList<int> kartensaetze;
    while (again.Next(after))
        kartensaetze << after.Kartensatz;
    EXPECT_EQ(kartensaetze, QList<int>({-1, 0, 0, 0, 1, 1, 1}));

    // a sound configuration
    QDir().mkpath(dir.filePath("zeichen"));
    k.SetPfadTaktZeichen(dir.filePath("zeichen") + "/");
    k.Kartensaetze().erase(k.Kartensaetze().begin());
    TKonfigPruefung ok(k);
    RunAll(ok, steps);
    EXPECT_EQ(steps, 4);
    EXPECT_FALSE(ok.FehlerGefunden());
    EXPECT_EQ(ok.Urteil(), "Es sind keine Fehler aufgetreten.");
}

} // namespace
