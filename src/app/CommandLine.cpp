#include "app/CommandLine.h"

#include "app/Konsole.h"
#include "app/KonsolenFortschritt.h"
#include "base/DateiArbeiter.h"
#include "base/DateiStand.h"
#include "base/OrbanaError.h"
#include "base/SafeFile.h"
#include "base/mdlUniversal_Dateisystem.h"
#include "config/KonfigPruefung.h"
#include "config/mdlOrbanaKonfiguration.h"
#include "mapsets/Kachelbild.h"
#include "mapsets/mdlKartensatz.h"
#include "transfer/CacheBuildJob.h"
#include "transfer/KartensatzPaket.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#ifndef ORBANA_VERSION
#define ORBANA_VERSION "?"
#endif

namespace {

const char* const kHilfe =
    "Aufruf: orbana-konfiguration --check\n"
    "        orbana-konfiguration --build-cache KARTENSATZ [Optionen]\n"
    "        orbana-konfiguration --export-package KARTENSATZ DATEI [Optionen]\n"
    "        orbana-konfiguration --import-package DATEI [Optionen]\n"
    "        orbana-konfiguration --help | --version\n"
    "        orbana-konfiguration -convert\n"
    "        orbana-konfiguration             (startet das Fenster)\n"
    "\n"
    "Die Konfiguration ist \"orbana.xml\" im Programmordner (Ordner des Programms oder\n"
    "ORBANA_PROGRAM_DIR).\n"
    "\n"
    "  --check              prüft die Konfiguration wie \"Konfiguration überprüfen\"\n"
    "  --build-cache KARTENSATZ\n"
    "                       baut die Caches eines Kartensatzes (Name ohne Rücksicht auf\n"
    "                       Groß-/Kleinschreibung, oder seine ID) wie \"Karten herunterladen\"\n"
    "  --area LAT1,LON1,LAT2,LON2\n"
    "                       Ausschnitt (Dezimalpunkt, zwei gegenüberliegende Ecken);\n"
    "                       Vorgabe: der Standardausschnitt, bei eigenen Grenzen des\n"
    "                       Kartensatzes dessen Grenzen (dann ist --area nicht möglich)\n"
    "  --zoom MIN-MAX | --zoom Z\n"
    "                       Zoomstufen 0 bis 18; Vorgabe wie im Dialog\n"
    "  --clear-local        lokalen Cache leeren\n"
    "  --clear-server       Server-Cache leeren\n"
    "  --server-from-internet  Server-Cache aus dem Internet herunterladen\n"
    "  --local-from-internet   lokalen Cache aus dem Internet herunterladen\n"
    "  --local-from-server     lokalen Cache vom Server-Cache kopieren\n"
    "                       Ohne eine dieser Aktionen gelten die Vorgaben des Dialogs.\n"
    "  --yes                beantwortet die Fragen (Nutzungsbedingungen des OSM-Servers,\n"
    "                       mehr als 50000 Tiles) mit Ja; ohne --yes wird am Terminal\n"
    "                       gefragt, ohne Terminal endet der Lauf vor jeder Änderung\n"
    "  --connections N      gleichzeitige Downloads (Tiles unterwegs), 1 bis 64 (Vorgabe 4;\n"
    "                       beim öffentlichen OpenStreetMap-Server höchstens 2); über\n"
    "                       HTTP/2 teilen sie sich eine Verbindung, sonst höchstens 16\n"
    "  --ca-file DATEI      Zertifikate (PEM), denen neben denen des Systems vertraut wird,\n"
    "                       etwa für einen Server im eigenen Netz\n"
    "  --skip-existing      vorhandene Tiles (nicht leer) nicht erneut herunterladen\n"
    "  --dry-run            zeigt die Tiles je Zoomstufe und wie viele davon der lokale\n"
    "                       Cache schon hat; ändert nichts\n"
    "  --allow-missing      Tiles, die es auf dem Server nicht gibt (HTTP 404), werden\n"
    "                       übersprungen und am Ende gezählt; der Lauf endet dann mit\n"
    "                       Exit-Code 1, mit dieser Option mit 0\n"
    "  --export-package KARTENSATZ DATEI [--area …] [--zoom …] [--from-server-cache]\n"
    "                       schreibt den Kartensatz mit den Tiles seines lokalen Caches\n"
    "                       (oder Server-Caches) im Ausschnitt als Paket DATEI\n"
    "                       (\"NAME.orbana.zip\") für Rechner ohne Netz\n"
    "  --import-package DATEI [--local-cache ORDNER] [--server-cache ORDNER]\n"
    "                   [--replace-existing] [--yes]\n"
    "                       entpackt die Tiles eines Pakets in ORDNER (Vorgabe: ein Ordner\n"
    "                       neben dem Paket, nach ihm benannt), nimmt seinen Kartensatz\n"
    "                       mit diesem lokalen Cache (und dem Server-Cache, sonst keinem)\n"
    "                       in die Konfiguration auf und speichert sie; ein vergebener\n"
    "                       Name bekommt \" (2)\"; vorhandene Tiles bleiben, außer mit\n"
    "                       --replace-existing; ohne --yes wird vorher gefragt\n"
    "\n"
    "Exit-Codes: 0 fertig, 1 fehlgeschlagen (Meldung auf der Fehlerausgabe),\n"
    "            2 falscher Aufruf, 3 Frage verneint oder nicht gestellt,\n"
    "            130 abgebrochen (Strg+C, SIGTERM oder SIGHUP)\n";

void Out(const QString& text) {
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

void Err(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// A wrong call: what was wrong, and where to read more.
struct EAufruf {
    QString Meldung;
};

int Aufruffehler(const QString& meldung) {
    Err(meldung);
    Err(QStringLiteral("Hilfe: orbana-konfiguration --help"));
    return ecAufruf;
}

// Reads "orbana.xml"; a broken map set or layer is reported, not fatal.
bool LadeKonfiguration(TMapKonfiguration& konfig, bool& fehlerhaft) {
    const QString file = GetAppFile(QStringLiteral("orbana.xml"));
    if (!QFileInfo(file).isFile()) {
        Err(QStringLiteral("Die Konfigurationsdatei \"%1\" wurde nicht gefunden.").arg(file));
        return false;
    }
    try {
        konfig.LadeKonfiguration(file, [&](const QString& text) {
            Err(QString(text).replace(QLatin1String("\r"), QLatin1String("\n")));
            fehlerhaft = true;
        });
    } catch (const EOrbanaError& e) {
        Err(QStringLiteral("Beim Laden der Konfiguration ist ein Fehler aufgetreten:\n") + e.Message());
        return false;
    }
    return true;
}

int Check() {
    TMapKonfiguration konfig;
    bool fehlerhaft = false;
    if (!LadeKonfiguration(konfig, fehlerhaft))
        return ecFehler;
    TKonfigPruefung pruefung(konfig);
    TPruefSchritt schritt;
    while (pruefung.Next(schritt)) {
        for (const QString& line : TKonfigPruefung::Ausgabe(schritt))
            Out(line);
        if (schritt.Leerzeile)
            Out(QString());
    }
    Out(pruefung.Urteil());
    return pruefung.FehlerGefunden() || fehlerhaft ? ecFehler : ecFertig;
}

double Zahl(const QString& text, const QString& option) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        throw EAufruf{QStringLiteral("%1: \"%2\" ist keine Zahl.").arg(option, text)};
    return v;
}

// --zoom MIN-MAX or --zoom Z, each 0 to 18 as in the dialog.
std::pair<int, int> Zoom(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() > 2 || text.isEmpty())
        throw EAufruf{
            QStringLiteral("--zoom: \"%1\" ist keine Zoomstufe und kein Bereich MIN-MAX.").arg(text)};
    int z[2];
    for (int i = 0; i < 2; ++i) {
        bool ok = false;
        z[i] = parts[std::min<int>(i, static_cast<int>(parts.size()) - 1)].trimmed().toInt(&ok);
        if (!ok || z[i] < 0 || z[i] > 18)
            throw EAufruf{QStringLiteral("--zoom: \"%1\" ist keine Zoomstufe von 0 bis 18.").arg(text)};
    }
    return {z[0], z[1]};
}

// --connections N: tiles in flight at once.
int Verbindungen(const QString& text) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < 1 || n > TTileTransfer::kMaxParallel)
        throw EAufruf{QStringLiteral("--connections: \"%1\" ist keine Zahl von 1 bis %2.")
                          .arg(text)
                          .arg(TTileTransfer::kMaxParallel)};
    return n;
}

// --ca-file DATEI, taken from the working folder.
QString CaDatei(const QString& text) {
    const QString pfad = QFileInfo(text).absoluteFilePath();
    if (const QString mangel = TTileHttpClient::CaDateiMangel(pfad); !mangel.isEmpty())
        throw EAufruf{QStringLiteral("--ca-file: ") + mangel};
    return pfad;
}

// --area LAT1,LON1,LAT2,LON2 with decimal points.
std::pair<TMapPosition, TMapPosition> Ausschnitt(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        throw EAufruf{QStringLiteral("--area: \"%1\" hat nicht die Form LAT1,LON1,LAT2,LON2.").arg(text)};
    const double lat1 = Zahl(parts[0], QStringLiteral("--area")),
                 lon1 = Zahl(parts[1], QStringLiteral("--area"));
    const double lat2 = Zahl(parts[2], QStringLiteral("--area")),
                 lon2 = Zahl(parts[3], QStringLiteral("--area"));
    for (double lat : {lat1, lat2})
        if (lat < -90 || lat > 90)
            throw EAufruf{QStringLiteral("--area: die Breite %1 liegt nicht zwischen -90 und 90.").arg(lat)};
    for (double lon : {lon1, lon2})
        if (lon < -180 || lon > 180)
            throw EAufruf{QStringLiteral("--area: die Länge %1 liegt nicht zwischen -180 und 180.").arg(lon)};
    return {{lat1, lon1}, {lat2, lon2}};
}

TMorlanMapKartensatz* FindeKartensatz(TMapKonfiguration& konfig, const QString& wer) {
    bool istZahl = false;
    const int id = wer.toInt(&istZahl);
    for (const auto& k : konfig.Kartensaetze())
        if (k->NAME().compare(wer, Qt::CaseInsensitive) == 0)
            return k.get();
    if (istZahl)
        for (const auto& k : konfig.Kartensaetze())
            if (k->ID() == id)
                return k.get();
    return nullptr;
}

// A question on the terminal; without one it is not asked. Ctrl+C while it
// waits ends the run at once.
bool Frage(const QString& caption, const QString& text, bool ja, bool& nichtGefragt, bool& signalisiert) {
    Err(caption + QStringLiteral(": ") + text);
    if (ja) {
        Err(QStringLiteral("(--yes: ja)"));
        return true;
    }
    if (!KonsoleIstTerminal(0)) {
        Err(QStringLiteral("Ohne Terminal wird nicht gefragt; mit --yes wird die Frage mit Ja beantwortet."));
        nichtGefragt = true;
        return false;
    }
    std::fputs("Fortfahren? (j/N) ", stderr);
    std::fflush(stderr);
    std::string answer;
    if (!KonsoleLiesZeile(answer, signalisiert)) {
        std::fputs("\n", stderr); // the prompt's line stays open otherwise
        return false;
    }
    const QString a = QString::fromLocal8Bit(answer.c_str()).trimmed().toLower();
    return a == QLatin1String("j") || a == QLatin1String("ja") || a == QLatin1String("y") ||
           a == QLatin1String("yes");
}

// Runs the loop until what `los` starts calls its `fertig`; false when a
// signal came first (the wait then ends at once, whatever still runs).
bool WartenOhneSignal(const std::function<void(const std::function<void()>& fertig)>& los) {
    QEventLoop warten;
    bool fertig = false, signal = KonsoleSignalGekommen();
    std::unique_ptr<QObject> melder;
    if (KonsoleSignaleEinrichten())
        melder = KonsoleSignalMelder([&] {
            signal = true;
            warten.quit();
        });
    los([&] {
        fertig = true;
        warten.quit();
    });
    if (!fertig && !signal)
        warten.exec();
    return fertig && !signal;
}

int DryRun(const TMorlanMapKartensatz& k, const TCacheBuildAuswahl& a) {
    const TMapPosition posMin{std::min(a.Pos1.lat, a.Pos2.lat), std::min(a.Pos1.lon, a.Pos2.lon)};
    const TMapPosition posMax{std::max(a.Pos1.lat, a.Pos2.lat), std::max(a.Pos1.lon, a.Pos2.lon)};
    const int von = std::min(a.Zoom1, a.Zoom2), bis = std::max(a.Zoom1, a.Zoom2);
    const std::uint64_t gesamt = CountTiles(posMin, posMax, von, bis);
    // Beyond this the look into the cache would take hours.
    constexpr std::uint64_t kPruefbar = 10000000;
    const bool pruefen = !k.CacheLokal().isEmpty() && gesamt <= kPruefbar;
    if (pruefen) {
        const QString imWeg = DateiImWegText(k.GetCachePathAbsLokal());
        if (!imWeg.isEmpty())
            Err(QStringLiteral("Der lokale Cache kann nicht gelesen werden: ") + imWeg);
    }
    std::uint64_t vorhanden = 0;
    for (int z = von; z <= bis; ++z) {
        const std::uint64_t n = CountTiles(posMin, posMax, z);
        QString line = QStringLiteral("Zoom-Level %1: %2").arg(z).arg(TilesText(n));
        if (pruefen) {
            // On a worker: a cache on a share that hangs must not hold Ctrl+C.
            std::uint64_t da = 0;
            TDateiArbeiter arbeiter;
            const bool fertig = WartenOhneSignal([&](const std::function<void()>& ende) {
                arbeiter.Los<std::uint64_t>(
                    [walk =
                         TTileWalk(k, posMin, posMax, z)](const TDateiArbeiter::TAbbruch& abbruch) mutable {
                        std::uint64_t ganz = 0;
                        TDateinamenMapTile tile;
                        while (!abbruch && walk.Next(tile)) {
                            TDateiArbeiter::Zugriff();
                            ganz += Kachelbild::IstGanzesBild(tile.DateiLokal);
                        }
                        return ganz;
                    },
                    [&da, ende](std::uint64_t ganz) {
                        da = ganz;
                        ende();
                    });
            });
            if (!fertig) {
                Err(QStringLiteral("Abgebrochen."));
                return ecAbbruch;
            }
            vorhanden += da;
            line += QStringLiteral(", davon %1 im lokalen Cache").arg(da);
        }
        Out(line);
    }
    QString line = QStringLiteral("Zusammen: %1").arg(TilesText(gesamt));
    if (pruefen)
        line += QStringLiteral(", davon %1 im lokalen Cache").arg(vorhanden);
    else if (k.CacheLokal().isEmpty())
        line += QStringLiteral(" (kein lokaler Cache)");
    else
        line += QStringLiteral(" (zu viele Tiles, um den lokalen Cache zu prüfen)");
    Out(line);
    return ecFertig;
}

// The option at args[i] and its value, given as "--zoom 12" or "--zoom=12"
// (`mitWert`: the options that take one); i moves past a separate value.
std::pair<QString, QString> Option(const QStringList& args, int& i,
                                   std::initializer_list<const char*> mitWert) {
    QString opt = args[i], value;
    if (opt.contains(QLatin1Char('='))) {
        value = opt.section(QLatin1Char('='), 1);
        opt = opt.section(QLatin1Char('='), 0, 0);
    } else if (std::any_of(mitWert.begin(), mitWert.end(),
                           [&](const char* o) { return opt == QLatin1String(o); })) {
        if (i + 1 >= args.size())
            throw EAufruf{QStringLiteral("%1: der Wert fehlt.").arg(opt)};
        value = args[++i];
    }
    return {opt, value};
}

// Loads the configuration and finds the map set `wer` in it; null when either
// fails, the message then said and `exitCode` set.
TMorlanMapKartensatz* LadeKartensatz(TMapKonfiguration& konfig, const QString& wer, int& exitCode) {
    bool fehlerhaft = false;
    if (!LadeKonfiguration(konfig, fehlerhaft)) {
        exitCode = ecFehler;
        return nullptr;
    }
    TMorlanMapKartensatz* k = FindeKartensatz(konfig, wer);
    if (!k)
        exitCode = Aufruffehler(
            QStringLiteral("Es gibt keinen Kartensatz mit dem Namen oder der ID \"%1\".").arg(wer));
    return k;
}

int BuildCache(const QStringList& args) {
    // From the start: a signal while the configuration loads ends the run as well.
    KonsoleSignaleEinrichten();
    if (args.isEmpty() || args[0].startsWith(QLatin1String("--")))
        return Aufruffehler(QStringLiteral("--build-cache: der Kartensatz fehlt."));
    const QString wer = args[0];
    std::optional<std::pair<TMapPosition, TMapPosition>> area;
    std::optional<std::pair<int, int>> zoom;
    bool yes = false, dryRun = false, aktionen = false, fehlendErlaubt = false;
    TCacheBuildAuswahl a;
    a.Parallel = 4;
    try {
        for (int i = 1; i < args.size(); ++i) {
            const auto [opt, value] = Option(args, i, {"--area", "--zoom", "--connections", "--ca-file"});
            if (opt == QLatin1String("--area"))
                area = Ausschnitt(value);
            else if (opt == QLatin1String("--zoom"))
                zoom = Zoom(value);
            else if (opt == QLatin1String("--clear-local"))
                aktionen = a.LokalLeeren = true;
            else if (opt == QLatin1String("--clear-server"))
                aktionen = a.ServerLeeren = true;
            else if (opt == QLatin1String("--server-from-internet"))
                aktionen = a.ServerAusInternet = true;
            else if (opt == QLatin1String("--local-from-internet"))
                aktionen = a.LokalAusInternet = true;
            else if (opt == QLatin1String("--local-from-server"))
                aktionen = a.LokalVomServer = true;
            else if (opt == QLatin1String("--connections"))
                a.Parallel = Verbindungen(value);
            else if (opt == QLatin1String("--ca-file"))
                a.CaDatei = CaDatei(value);
            else if (opt == QLatin1String("--skip-existing"))
                a.VorhandeneUeberspringen = true;
            else if (opt == QLatin1String("--yes"))
                yes = true;
            else if (opt == QLatin1String("--dry-run"))
                dryRun = true;
            else if (opt == QLatin1String("--allow-missing"))
                fehlendErlaubt = true;
            else
                throw EAufruf{QStringLiteral("Unbekannte Option \"%1\".").arg(args[i])};
        }
    } catch (const EAufruf& e) {
        return Aufruffehler(e.Meldung);
    }

    TMapKonfiguration konfig;
    int exitCode = ecFehler;
    const TMorlanMapKartensatz* gefunden = LadeKartensatz(konfig, wer, exitCode);
    if (!gefunden)
        return exitCode;
    const TMorlanMapKartensatz& k = *gefunden;

    // The area as the dialog fills its fields.
    if (k.HasCustomLimits() && area)
        return Aufruffehler(QStringLiteral("Der Kartensatz \"%1\" hat eigene Grenzen; sein Ausschnitt kann "
                                           "nicht mit --area geändert werden.")
                                .arg(k.NAME()));
    const TCacheBuildAuswahl vorgabe = TCacheBuildJob::Vorgabe(konfig, k);
    a.Pos1 = area ? area->first : vorgabe.Pos1;
    a.Pos2 = area ? area->second : vorgabe.Pos2;
    a.Zoom1 = vorgabe.Zoom1;
    a.Zoom2 = vorgabe.Zoom2;
    if (zoom) {
        a.Zoom1 = zoom->first;
        a.Zoom2 = zoom->second;
    }
    if (dryRun)
        return DryRun(k, a);

    // The folder checks of the dialog; a failed one is reported as there.
    const auto pruefe = [](const QString& fehler) {
        if (!fehler.isEmpty())
            Err(QString(fehler).replace(QLatin1String("\r\n"), QLatin1String("\n")));
        return fehler.isEmpty();
    };
    if (!aktionen) {
        // The dialog's default check marks.
        a.ServerAusInternet = vorgabe.ServerAusInternet;
        a.LokalAusInternet = vorgabe.LokalAusInternet;
        a.LokalVomServer = vorgabe.LokalVomServer;
    } else {
        // What the dialog would not let be ticked.
        if ((a.ServerLeeren || a.ServerAusInternet || a.LokalVomServer) && k.CacheServer().isEmpty())
            return Aufruffehler(
                QStringLiteral("Der Kartensatz \"%1\" hat keinen Server-Cache.").arg(k.NAME()));
        if ((a.LokalLeeren || a.LokalAusInternet || a.LokalVomServer) && k.CacheLokal().isEmpty())
            return Aufruffehler(
                QStringLiteral("Der Kartensatz \"%1\" hat keinen lokalen Cache.").arg(k.NAME()));
    }
    if (a.LokalAusInternet && a.LokalVomServer)
        return Aufruffehler(QStringLiteral(
            "Sie können den lokalen Cache nur aus einer Quelle (Server oder Internet) laden."));
    // A cache folder that cannot be used is no wrong call but a failure; its message says why.
    if ((a.ServerLeeren || a.ServerAusInternet || a.LokalVomServer) &&
        !pruefe(TCacheBuildJob::PruefeServerCache(k)))
        return ecFehler;
    if ((a.LokalLeeren || a.LokalAusInternet || a.LokalVomServer) &&
        !pruefe(TCacheBuildJob::PruefeLokalenCache(k)))
        return ecFehler;

    // Asking ImageMagick for its version may take seconds; a signal ends the
    // wait. Only overlays need it.
    if (!k.OverlayServer().isEmpty()) {
        TImageMagickSuche suche;
        if (!suche.Bereit() && !WartenOhneSignal([&](const std::function<void()>& fertig) {
                QObject::connect(&suche, &TImageMagickSuche::Fertig, fertig);
            })) {
            Err(QStringLiteral("Abgebrochen."));
            return ecAbbruch;
        }
    }
    TImageMagickInfo imageMagick;
    try {
        if (!k.OverlayServer().isEmpty())
            imageMagick = konfig.ImageMagickInfoChecked();
    } catch (const EOrbanaError& e) {
        Err(e.Message());
        return ecFehler;
    }

    TKonsolenFortschritt fortschritt(stdout, KonsoleIstTerminal(1));
    TCacheBuildJob job(fortschritt);
    job.Einrichten(konfig, imageMagick);
    bool nichtGefragt = false, signalisiert = false;
    job.OnFrage = [&](const TCacheBuildFrage& f) { return Frage(f.Caption, f.Text, yes, nichtGefragt, signalisiert); };
    std::optional<TCacheBuildEnde> ende;
    job.OnEnde = [&](const TCacheBuildEnde& e) {
        ende = e;
        QCoreApplication::quit();
    };

    // Ctrl+C, SIGTERM and SIGHUP end the run as "Abbrechen" does.
    std::unique_ptr<QObject> melder;
    if (KonsoleSignaleEinrichten())
        melder = KonsoleSignalMelder([&] {
            signalisiert = true;
            job.Cancel();
        });

    job.Start(k, a);
    if (!ende)
        QCoreApplication::exec();

    if (!ende)
        return ecFehler;
    // Entries a clear or copy left behind are said however the run ended.
    const auto dateiFehler = [&] {
        if (ende->Datei.Anzahl > 0)
            Err(ende->DateiText(QStringLiteral("\n")));
    };
    switch (ende->Art) {
    case TCacheBuildEnde::Abbruch:
        if (signalisiert) {
            fortschritt.Abschluss(*ende);
            dateiFehler();
            Err(QStringLiteral("Abgebrochen."));
            return ecAbbruch;
        }
        Err(QStringLiteral("Der Lauf wurde vor jeder Änderung beendet."));
        return ecFrage;
    case TCacheBuildEnde::Fehler:
        fortschritt.Abschluss(*ende);
        dateiFehler();
        Err(QStringLiteral("Beim Aufbauen des Karten-Caches ist ein Fehler aufgetreten:\n") + ende->Meldung);
        return signalisiert ? ecAbbruch : ecFehler;
    case TCacheBuildEnde::Erfolg:
        break;
    }
    // Tiles the server does not have leave the cache incomplete: no plain success.
    const bool vollstaendig = ende->Datei.Anzahl == 0 && (ende->Fehlend == 0 || fehlendErlaubt);
    fortschritt.Abschluss(*ende, vollstaendig);
    if (ende->Wiederholt > 0)
        Out(ende->WiederholtText());
    if (!ende->OverlayText().isEmpty())
        Err(ende->OverlayText());
    dateiFehler();
    if (ende->Fehlend > 0)
        Err(ende->FehlendText());
    if (signalisiert) { // the cancel came while clearing or copying, which go on
        Err(QStringLiteral("Abgebrochen."));
        return ecAbbruch;
    }
    if (!vollstaendig)
        return ecFehler;
    if (ende->Fehlend > 0)
        return ecFertig;
    Out(QStringLiteral("Der Download wurde erfolgreich abgeschlossen."));
    return ecFertig;
}

// A package run's figures on a terminal, at most ten times a second; a
// signal asks the run to end.
class TPaketAnzeige {
public:
    TPaketAnzeige() : bTerminal(KonsoleIstTerminal(1)) { oTakt.start(); }
    bool operator()(const KartensatzPaket::TStand& s) {
        if (bTerminal && (oTakt.elapsed() >= 100 || s.Tiles == s.TilesGesamt)) {
            oTakt.restart();
            QString zeile;
            if (s.Schritt == KartensatzPaket::TStand::Sammeln)
                zeile = QStringLiteral("Tiles werden gesucht: %1 von %2 Stellen, %3 gefunden")
                            .arg(s.Tiles)
                            .arg(s.TilesGesamt)
                            .arg(s.Gefunden);
            else
                zeile = QStringLiteral("%1: %2 von %3 Tiles, %4 von %5")
                            .arg(s.Schritt == KartensatzPaket::TStand::Schreiben ? QStringLiteral("Schreiben")
                                                                               : QStringLiteral("Entpacken"))
                            .arg(s.Tiles)
                            .arg(s.TilesGesamt)
                            .arg(BytesText(s.Bytes), BytesText(s.BytesGesamt));
            std::fprintf(stdout, "\r%s\x1b[K", zeile.toLocal8Bit().constData());
            std::fflush(stdout);
            bOffen = true;
        }
        return !KonsoleSignalGekommen();
    }
    ~TPaketAnzeige() {
        if (bOffen) {
            std::fputs("\r\x1b[K", stdout);
            std::fflush(stdout);
        }
    }
    TPaketAnzeige(const TPaketAnzeige&) = delete;
    TPaketAnzeige& operator=(const TPaketAnzeige&) = delete;

private:
    bool bTerminal;
    bool bOffen = false;
    QElapsedTimer oTakt;
};

int ExportPackage(const QStringList& args) {
    KonsoleSignaleEinrichten();
    if (args.size() < 2 || args[0].startsWith(QLatin1String("--")) || args[1].startsWith(QLatin1String("--")))
        return Aufruffehler(QStringLiteral("--export-package: der Kartensatz und die Datei fehlen."));
    std::optional<std::pair<TMapPosition, TMapPosition>> area;
    std::optional<std::pair<int, int>> zoom;
    KartensatzPaket::TAuswahl a;
    try {
        for (int i = 2; i < args.size(); ++i) {
            const auto [opt, value] = Option(args, i, {"--area", "--zoom"});
            if (opt == QLatin1String("--area"))
                area = Ausschnitt(value);
            else if (opt == QLatin1String("--zoom"))
                zoom = Zoom(value);
            else if (opt == QLatin1String("--from-server-cache"))
                a.AusServerCache = true;
            else
                throw EAufruf{QStringLiteral("Unbekannte Option \"%1\".").arg(args[i])};
        }
    } catch (const EAufruf& e) {
        return Aufruffehler(e.Meldung);
    }
    TMapKonfiguration konfig;
    int exitCode = ecFehler;
    const TMorlanMapKartensatz* k = LadeKartensatz(konfig, args[0], exitCode);
    if (!k)
        return exitCode;
    if ((a.AusServerCache ? k->CacheServer() : k->CacheLokal()).isEmpty())
        return Aufruffehler(QStringLiteral("Der Kartensatz \"%1\" hat keinen %2.")
                                .arg(k->NAME(), a.AusServerCache ? QStringLiteral("Server-Cache")
                                                                 : QStringLiteral("lokalen Cache")));
    const TCacheBuildAuswahl vorgabe = TCacheBuildJob::Vorgabe(konfig, *k);
    a.Pos1 = area && !k->HasCustomLimits() ? area->first : vorgabe.Pos1;
    a.Pos2 = area && !k->HasCustomLimits() ? area->second : vorgabe.Pos2;
    a.Zoom1 = zoom ? zoom->first : vorgabe.Zoom1;
    a.Zoom2 = zoom ? zoom->second : vorgabe.Zoom2;
    // As the window names it: a name without ".zip" gets the package's ending.
    QString datei = QFileInfo(args[1]).absoluteFilePath();
    if (!datei.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        datei += QStringLiteral(".orbana.zip");
    try {
        // Ctrl+C ends it between two tiles; no partial package is left.
        TPaketAnzeige anzeige;
        const std::uint64_t tiles = KartensatzPaket::Exportieren(
            *k, a, datei, std::ref(anzeige));
        Out(QStringLiteral("Paket geschrieben: %1 (%2).")
                .arg(QDir::toNativeSeparators(datei), TilesText(tiles)));
        return ecFertig;
    } catch (const EBenutzerabbruch&) {
        Err(QStringLiteral("Abgebrochen."));
        return ecAbbruch;
    } catch (const EOrbanaError& e) {
        Err(e.Message());
        return ecFehler;
    }
}

int ImportPackage(const QStringList& args) {
    KonsoleSignaleEinrichten();
    if (args.isEmpty() || args[0].startsWith(QLatin1String("--")))
        return Aufruffehler(QStringLiteral("--import-package: die Datei fehlt."));
    const QString datei = QFileInfo(args[0]).absoluteFilePath();
    std::optional<QString> lokal;
    QString server;
    bool yes = false, ersetzen = false;
    try {
        for (int i = 1; i < args.size(); ++i) {
            const auto [opt, value] = Option(args, i, {"--local-cache", "--server-cache"});
            if (opt == QLatin1String("--local-cache"))
                lokal = value;
            else if (opt == QLatin1String("--server-cache"))
                server = value;
            else if (opt == QLatin1String("--replace-existing"))
                ersetzen = true;
            else if (opt == QLatin1String("--yes"))
                yes = true;
            else
                throw EAufruf{QStringLiteral("Unbekannte Option \"%1\".").arg(args[i])};
        }
        if (lokal && lokal->trimmed().isEmpty())
            throw EAufruf{QStringLiteral("--local-cache: der Ordner fehlt.")};
    } catch (const EAufruf& e) {
        return Aufruffehler(e.Meldung);
    }
    const QString ordner = QFileInfo(lokal ? *lokal : KartensatzPaket::VorgabeOrdner(datei)).absoluteFilePath();
    // Relative folders from where the command was given, as for the local cache.
    if (!server.isEmpty())
        server = QFileInfo(server).absoluteFilePath();

    const QString file = GetAppFile(QStringLiteral("orbana.xml"));
    const TDateiStand geladen = TDateiStand::Von(file);
    TMapKonfiguration konfig;
    bool fehlerhaft = false;
    if (!LadeKonfiguration(konfig, fehlerhaft))
        return ecFehler;
    // A save would drop what the load had to leave out.
    if (fehlerhaft) {
        Err(QStringLiteral("Die Konfiguration enthält Fehler, die beim Speichern verloren gingen; bitte "
                           "zuerst im Fenster beheben. Es wurde nichts geändert."));
        return ecFehler;
    }
    KartensatzPaket::TInhalt inhalt;
    try {
        inhalt = KartensatzPaket::Lesen(datei);
    } catch (const EOrbanaError& e) {
        Err(e.Message());
        return ecFehler;
    }
    // The name it will get, shown before anything is written.
    const QString name = KartensatzPaket::FreierName(konfig, inhalt.Kartensatz->NAME());
    const TMorlanMapKartensatz& k = *inhalt.Kartensatz;
    try {
        KartensatzPaket::PruefeCaches(k, ordner, server);
    } catch (const EOrbanaError& e) {
        Err(e.Message() + QStringLiteral(" Es wurde nichts geändert."));
        return ecFehler;
    }
    Out(QStringLiteral("Kartensatz: %1").arg(name == k.NAME() ? name : QStringLiteral("%1 (im Paket \"%2\")").arg(name, k.NAME())));
    Out(QStringLiteral("Tile-Server: %1").arg(k.IsOfflineOSM() ? QStringLiteral("keiner (nur Cache)") : k.OSMServer()));
    if (!k.OverlayServer().isEmpty())
        Out(QStringLiteral("Overlay-Server: %1").arg(k.OverlayServer()));
    Out(QStringLiteral("Zoomstufen: %1 bis %2").arg(inhalt.ZoomVon).arg(inhalt.ZoomBis));
    Out(QStringLiteral("Tiles: %1 (%2)").arg(TilesText(inhalt.Tiles), BytesText(inhalt.Bytes)));
    Out(QStringLiteral("Lokaler Cache: %1").arg(QDir::toNativeSeparators(ordner)));
    Out(QStringLiteral("Server-Cache: %1").arg(server.isEmpty() ? QStringLiteral("keiner") : QDir::toNativeSeparators(server)));

    bool nichtGefragt = false, signalisiert = false;
    const auto frage = [&](const QString& caption, const QString& text) {
        if (Frage(caption, text, yes, nichtGefragt, signalisiert))
            return true;
        Err(signalisiert ? QStringLiteral("Abgebrochen.") : QStringLiteral("Es wurde nichts geändert."));
        return false;
    };
    const auto ende = [&] { return signalisiert ? ecAbbruch : ecFrage; };
    if (konfig.NeuereVersion() &&
        !frage(QStringLiteral("Konfiguration speichern"),
               QStringLiteral("Die Datei \"%1\" stammt von einer neueren Orbana-Version (%2). Der Editor behält "
                              "die Versionsnummer und alle Einträge, die er nicht kennt, beim Speichern bei.")
                   .arg(file, konfig.DateiVersion())))
        return ende();
    if (const QStringList verloren = WasBeimErsetzenVerlorenGeht(file);
        !verloren.isEmpty() && !frage(QStringLiteral("Konfiguration speichern"),
                                      QStringLiteral("Beim Speichern von \"%1\" bleibt nicht alles erhalten: %2")
                                          .arg(file, verloren.join(QStringLiteral(" "))))) 
        return ende();
    if (!frage(QStringLiteral("Kartensatz importieren"),
               QStringLiteral("Die Tiles nach \"%1\" entpacken und den Kartensatz \"%2\" in die Konfiguration "
                              "aufnehmen?")
                   .arg(QDir::toNativeSeparators(ordner), name)))
        return ende();

    std::uint64_t neu = 0;
    try {
        TPaketAnzeige anzeige;
        neu = KartensatzPaket::Entpacken(datei, ordner, ersetzen, std::ref(anzeige));
    } catch (const EBenutzerabbruch&) {
        Err(QStringLiteral("Abgebrochen. Der Kartensatz wurde nicht aufgenommen; die entpackten Tiles "
                           "bleiben in \"%1\".")
                .arg(QDir::toNativeSeparators(ordner)));
        return ecAbbruch;
    } catch (const EOrbanaError& e) {
        Err(e.Message());
        Err(QStringLiteral("Der Kartensatz wurde nicht aufgenommen."));
        return ecFehler;
    }
    Out(QStringLiteral("Entpackt: %1 nach \"%2\"%3.")
            .arg(TilesText(neu), QDir::toNativeSeparators(ordner))
            .arg(neu < inhalt.Tiles ? QStringLiteral(", %1 schon vorhanden und behalten").arg(TilesText(inhalt.Tiles - neu))
                                    : QString()));
    // Another program may have written the file meanwhile: its change is not overwritten.
    if (TDateiStand::Von(file) != geladen) {
        Err(QStringLiteral("Die Datei \"%1\" wurde während des Imports von einem anderen Programm geändert; der "
                           "Kartensatz wurde nicht aufgenommen. Ein neuer Import behält die entpackten Tiles.")
                .arg(file));
        return ecFehler;
    }
    const TMorlanMapKartensatz& aufgenommen = KartensatzPaket::Aufnehmen(konfig, k, ordner, server);
    try {
        SchreibeSicherungskopie(file);
        if (!konfig.SpeicherKonfiguration(file))
            throw EOrbanaError(QStringLiteral("Unbekannter Fehler"));
    } catch (const EOrbanaError& e) {
        Err(QStringLiteral("Beim Speichern der Konfiguration ist ein Fehler aufgetreten:\n") + e.Message());
        return ecFehler;
    }
    Out(QStringLiteral("Der Kartensatz \"%1\" wurde aufgenommen und die Konfiguration gespeichert.")
            .arg(aufgenommen.NAME()));
    return ecFertig;
}

} // namespace

int RunCommandLine(int argc, char** argv) {
    KonsoleAnbinden();
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    if (command == QLatin1String("--help")) {
        std::fputs(kHilfe, stdout);
        return ecFertig;
    }
    if (command == QLatin1String("--version")) {
        std::printf("Orbana Konfiguration %s\n", ORBANA_VERSION);
        return ecFertig;
    }
    if (command == QLatin1String("--check")) {
        if (!args.isEmpty())
            return Aufruffehler(
                QStringLiteral("--check nimmt keine weiteren Angaben: \"%1\".").arg(args.join(' ')));
        return Check();
    }
    if (command == QLatin1String("--build-cache"))
        return BuildCache(args);
    if (command == QLatin1String("--export-package"))
        return ExportPackage(args);
    if (command == QLatin1String("--import-package"))
        return ImportPackage(args);
    return Aufruffehler(QStringLiteral("Unbekannter Befehl \"%1\".").arg(command));
}
