#include "config/KonfigPruefung.h"

#include "base/OrbanaError.h"
#include "config/mdlOrbanaKonfiguration.h"

#include <QFileInfo>
#include <functional>

TKonfigPruefung::TKonfigPruefung(const TMapKonfiguration& konfig) : oKonfig(konfig) {}

int TKonfigPruefung::Schritte() const { return 3 * static_cast<int>(oKonfig.Kartensaetze().size()) + 1; }

QStringList TKonfigPruefung::FehlerZeilen(const QString& message) {
    return {QStringLiteral("   Fehler gefunden!"),
            QStringLiteral("   ") + QString(message).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))};
}

QStringList TKonfigPruefung::Ausgabe(const TPruefSchritt& schritt) {
    QStringList lines = schritt.Zeilen;
    if (!schritt.Fehler.isEmpty())
        lines << FehlerZeilen(schritt.Fehler);
    return lines;
}

bool TKonfigPruefung::Next(TPruefSchritt& schritt) {
    if (iSchritt >= Schritte())
        return false;
    schritt = TPruefSchritt();
    const auto check = [&](const QString& line, const std::function<void()>& test) {
        schritt.Zeilen << line;
        try {
            test();
        } catch (const EOrbanaError& e) {
            schritt.Fehler = e.Message();
            bFehler = true;
        }
    };
    const int n = iSchritt++;
    if (n == 0) {
        schritt.Zeilen << QStringLiteral("Grunddaten werden überprüft...");
        if (!QFileInfo(oKonfig.PfadTaktZeichen()).isDir()) {
            schritt.Fehler = QStringLiteral("Das Verzeichnis für die Taktischen Zeichen konnte nicht gefunden werden.");
            bFehler = true;
        }
        schritt.Leerzeile = true;
        return true;
    }
    schritt.Kartensatz = (n - 1) / 3;
    const TMorlanMapKartensatz& k = *oKonfig.Kartensaetze()[static_cast<size_t>(schritt.Kartensatz)];
    switch ((n - 1) % 3) {
    case 0:
        schritt.Zeilen << QStringLiteral("Kartensatz \"%1\" wird überprüft...").arg(k.NAME());
        check(QStringLiteral(" Grunddaten..."), [&] { k.CheckKonfig(); });
        break;
    case 1:
        if (!k.ForceOfflineCacheLokal())
            check(QStringLiteral(" Lokaler Cache..."), [&] { k.CheckFolderCacheLokal(); });
        break;
    default:
        if (!k.ForceOfflineCacheServer())
            check(QStringLiteral(" Server-Cache..."), [&] {
                k.CheckFolderCacheServer();
                k.CheckCacheFoldersDistinct();
            });
        schritt.Leerzeile = true;
        break;
    }
    return true;
}

QString TKonfigPruefung::Urteil() const {
    return bFehler ? QStringLiteral("Es sind Fehler aufgetreten, Bitte prüfen Sie die Meldungen!")
                   : QStringLiteral("Es sind keine Fehler aufgetreten.");
}
