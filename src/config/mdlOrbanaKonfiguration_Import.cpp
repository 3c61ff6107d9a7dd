// Import of the legacy "Orbana.ini", which knows a single map set.
#include "config/mdlOrbanaKonfiguration.h"

#include "base/mdlUniversal_Dateisystem.h"
#include "base/IniDatei.h"
#include "base/OrbanaError.h"
#include "base/RegionalNumbers.h"

#include <QFileInfo>

namespace {

// The local cache folder of the INI file is relative to the program folder
// unless it names a drive or a network share, on every system (on POSIX also
// when it begins with "/").
bool IsAbsoluteCacheFolder(const QString& folder) {
    if (folder.contains(QLatin1String(":\\")) || IsWindowsAbsolutePath(folder))
        return true;
    return HostPathStyle() == TPathStyle::Posix && folder.startsWith('/');
}

} // namespace

void TMapKonfiguration::ImportKonfigRev1(const QString& Dateiname) {
    if (!QFileInfo::exists(Dateiname))
        throw EOrbanaError(QStringLiteral("Die Konfigurationsdatei \"%1\" konnte nicht gefunden werden.").arg(Dateiname));
    Reset();
    // The new file takes the regional separator.
    cDezimaltrenner = QChar();
    const TIniDatei ini(Dateiname);
    const auto text = [&](const char* section, const char* key, const QString& def) {
        return ini.ReadString(QLatin1String(section), QLatin1String(key), def);
    };
    const auto integer = [&](const char* section, const char* key, int def) {
        return ini.ReadInteger(QLatin1String(section), QLatin1String(key), def);
    };
    // The INI file may come from a system with the other decimal separator.
    const auto real = [&](const char* section, const char* key, double def) {
        double v = def;
        return TryStrToFloatStored(text(section, key, QString()), v) ? v : def;
    };
    const auto isOne = [&](const char* section, const char* key, const char* def) {
        return text(section, key, QLatin1String(def)) == QLatin1String("1");
    };

    QuonServer.Server = text("QuonServer", "Host", QStringLiteral("localhost"));
    QuonServer.Port = integer("QuonServer", "Port", 2200);
    QuonServer.Username = text("Autologon", "Benutzer", QString());
    QuonServer.Password = text("Autologon", "Passwort", QString());
    ProxyServer.Server = text("Proxy", "Server", QString());
    ProxyServer.Port = integer("Proxy", "Port", 80);
    ProxyServer.Username = text("Proxy", "Benutzer", QString());
    ProxyServer.Password = text("Proxy", "Passwort", QString());
    sPfadTaktZeichen = text("Pfade", "taktzeichen", QStringLiteral("images_taktik"));
    for (const char* layer : {"Einsatzstellen", "Einsatzmittel", "Objekte", "Wachen", "Sperrungen", "Hydranten"})
        AddOrUpdateLayerStartInformation(QLatin1String(layer), isOne("Layer", layer, "0"));
    bShowCaption = isOne("Karte", "ShowCaptions", "1");
    bShowTakZeichen = isOne("Karte", "ShowTakZeichen", "1");
    sSucheOrtURL = text("MAPServer", "SuchServer", DefaultSucheOrtURL);
    iZoomSuche = integer("Karte", "ShowZoom", 18);
    iZoomShowKibo = integer("Karte", "ShowZoom", 18);
    DEFAULT.dLAT = real("Karte", "DefaultLAT", 50.11);
    DEFAULT.dLON = real("Karte", "DefaultLON", 8.67);
    DEFAULT.iZoom = integer("Karte", "DefaultZoom", 11);

    arrKartensaetze.clear();
    auto kartensatz = std::make_unique<TMorlanMapKartensatz>();
    kartensatz->SetID(1);
    kartensatz->SetNAME(QStringLiteral("OpenStreetMap"));
    kartensatz->SetAktiv(true);
    kartensatz->SetOSMServer(text("MAPServer", "TileServerBase", QStringLiteral("http://tile.openstreetmap.org")));
    kartensatz->SetOSMServerDateiname(text("MAPServer", "TileServerFile", QStringLiteral("%d/%d/%d.png")));

    kartensatz->SetCacheLokal(text("MAPServer", "MapPath", QStringLiteral("cache")));
    if (!IsAbsoluteCacheFolder(kartensatz->CacheLokal()))
        kartensatz->SetCacheLokal(GetAppDir() + kartensatz->CacheLokal());
    kartensatz->SetCacheLokal(IncludeTrailingDelimiter(kartensatz->CacheLokal()));

    kartensatz->SetCacheServer(text("MAPServer", "MapPathServer", QString()));
    kartensatz->SetCacheDateiname(text("MAPServer", "FormatDateiname", QStringLiteral("%d\\%d\\%d.png")));
    kartensatz->SetForceOfflineOSM(!ini.ReadBool(QStringLiteral("MAPServer"), QStringLiteral("Online"), true));
    arrKartensaetze.push_back(std::move(kartensatz));
}
