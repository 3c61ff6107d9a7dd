#include "app/ConversionMode.h"

#include "base/mdlUniversal_Dateisystem.h"
#include "base/OrbanaError.h"
#include "config/mdlOrbanaKonfiguration.h"
#include "ui/Prompt.h"

#include <QFile>
#include <QFileInfo>

// Moves a file like the platform's move: it never replaces an existing target.
static void MoveFileNoReplace(const QString& from, const QString& to) {
    if (QFileInfo::exists(to))
        throw EOrbanaError(QStringLiteral("Die angegebene Datei ist bereits vorhanden"));
    QFile source(from);
    if (!source.rename(to))
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" konnte nicht nach \"%2\" verschoben werden (%3).")
                               .arg(from, to, source.errorString()));
}

TKonvertierungsErgebnis KonvertiereKonfiguration() {
    try {
        const QString ini = GetAppFile(QStringLiteral("Orbana.ini"));
        if (!QFileInfo::exists(ini))
            throw EOrbanaError(QStringLiteral("Alte Konfigurationsdatei (Orbana.ini) nicht gefunden."));
        const QString xml = GetAppFile(QStringLiteral("Orbana.xml"));
        if (QFileInfo::exists(xml))
            throw EOrbanaError(QStringLiteral("Eine neue Konfigurationsdatei (Orbana.xml) existiert bereits."));

        TMapKonfiguration konfig;
        konfig.ImportKonfigRev1(ini);
        konfig.SpeicherKonfiguration(xml);

        MoveFileNoReplace(ini, GetAppFile(QStringLiteral("Orbana.ini.old")));
        return {true, QStringLiteral("Konvertierung erfolgreich")};
    } catch (const EOrbanaError& e) {
        return {false, QStringLiteral("Fehler bei der Konvertierung:\r\n") + e.Message()};
    } catch (const std::bad_alloc&) {
        return {false, QStringLiteral("Fehler bei der Konvertierung:\r\nNicht genügend Arbeitsspeicher.")};
    }
}

void RunConversionMode() {
    const TKonvertierungsErgebnis ergebnis = KonvertiereKonfiguration();
    ShowMessage(nullptr, ergebnis.Text, QStringLiteral("Konvertierung"),
                ergebnis.Erfolg ? TPromptIcon::Information : TPromptIcon::Error, pbOk, pbNone, true);
}
