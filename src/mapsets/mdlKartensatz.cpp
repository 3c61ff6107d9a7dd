#include "mapsets/mdlKartensatz.h"

#include "base/mdlUniversal_Dateisystem.h"
#include "base/OrbanaError.h"
#include "base/RegionalNumbers.h"
#include "base/mdlXmlHelper.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QByteArray>
#include <cstring>
#include <stdexcept>

const QString TMorlanMapKartensatz::DefaultOSMServer = QStringLiteral("http://tile.openstreetmap.org/");
const QString TMorlanMapKartensatz::DefaultServerDateiname = QStringLiteral("%d/%d/%d.png");
const QString TMorlanMapKartensatz::DefaultCacheDateiname = QStringLiteral("%d\\%d\\%d.png");

const QString TMorlanMapKartensatz::MsgName = QStringLiteral("Sie müssen dem Datensatz einen Namen geben");
const QString TMorlanMapKartensatz::MsgOSMServer = QStringLiteral("Formatierung der Adresse des OSM-Servers fehlerhaft");
const QString TMorlanMapKartensatz::MsgOSMFilename =
    QStringLiteral("Formatierung des Dateinamens auf dem OSM-Server fehlerhaft");
const QString TMorlanMapKartensatz::MsgOverlayOhneOSM =
    QStringLiteral("Wenn Sie einen OSM-Overlay-Server definieren, muss auch ein OSM-Server definiert sein.");
const QString TMorlanMapKartensatz::MsgOverlayServer =
    QStringLiteral("Formatierung der Adresse des OSM-Overlay-Server fehlerhaft");
const QString TMorlanMapKartensatz::MsgOverlayFilename =
    QStringLiteral("Formatierung des Dateinamens auf dem OSM-Overlay-Server fehlerhaft");

namespace {

// A compiled check pattern. Without PCRE2_UCP, \w and \d stay ASCII even in
// UTF mode; DOLLAR_ENDONLY keeps "$" from accepting a trailing line break.
class TPattern {
public:
    explicit TPattern(const char* pattern) {
        int err = 0;
        PCRE2_SIZE offset = 0;
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                             PCRE2_CASELESS | PCRE2_UTF | PCRE2_DOLLAR_ENDONLY, &err, &offset, nullptr);
        if (!code)
            throw std::logic_error("invalid built-in pattern");
    }
    ~TPattern() { pcre2_code_free(code); }
    TPattern(const TPattern&) = delete;
    TPattern& operator=(const TPattern&) = delete;

    bool Matches(const QString& text) const {
        const QByteArray utf8 = text.toUtf8();
        pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
        const int rc =
            pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(utf8.constData()), size_t(utf8.size()), 0, 0, md, nullptr);
        pcre2_match_data_free(md);
        return rc >= 0;
    }

private:
    pcre2_code* code = nullptr;
};

} // namespace

bool TMorlanMapKartensatz::CheckOSMURL(const QString& url) {
    static const TPattern pattern(R"(^https?:\/{2}[\w\d\/\._~]+(:?[\d]+[\/[\w\d\/\._~]*]?)?/$)");
    return pattern.Matches(url);
}

bool TMorlanMapKartensatz::CheckOSMFilename(const QString& pattern) {
    static const TPattern re(R"(^[\w\d\._-]*%d[\w\d\./_-]+%d[\w\d\./_]+%d[\w\d\._-]*\.png$)");
    return re.Matches(pattern);
}

TMorlanMapKartensatz::TMorlanMapKartensatz() { SetDefaults(); }

void TMorlanMapKartensatz::SetDefaults() {
    iID = -1;
    bAktiv = true;
    sName = QStringLiteral("Kartensatz ") + QString::number(iID);
    sLizenz = QStringLiteral("OpenStreetMap contributors");
    sOSMServer = DefaultOSMServer;
    sOSMServerFilename = DefaultServerDateiname;
    sOverlayServer.clear();
    sOverlayServerFilename = DefaultServerDateiname;
    sCacheServer.clear();
    sCacheLokal.clear();
    sCacheDateiname = DefaultCacheDateiname;
    iZoomMin = 1;
    iZoomMax = 18;
    dLatMin = -90;
    dLatMax = 90;
    dLonMin = -180;
    dLonMax = 180;
    bForceOfflineOSM = false;
    bForceOfflineCacheServer = false;
    bForceOfflineCacheLokal = false;
}

static QString WithSlash(const QString& v) {
    return v.endsWith('/') ? v : v + QLatin1Char('/');
}

void TMorlanMapKartensatz::SetOSMServer(const QString& v) {
    if (v.isEmpty()) {
        sOSMServer = v;
        return;
    }
    const QString n = WithSlash(v);
    if (!CheckOSMURL(n))
        throw EOrbanaError(MsgOSMServer);
    sOSMServer = n;
}

void TMorlanMapKartensatz::SetOSMServerDateiname(const QString& v) {
    if (!v.isEmpty() && !CheckOSMFilename(v))
        throw EOrbanaError(MsgOSMFilename);
    sOSMServerFilename = v;
}

void TMorlanMapKartensatz::SetOverlayServer(const QString& v) {
    if (v.isEmpty()) {
        sOverlayServer = v;
        return;
    }
    const QString n = WithSlash(v);
    if (!CheckOSMURL(n))
        throw EOrbanaError(MsgOverlayServer);
    sOverlayServer = n;
}

void TMorlanMapKartensatz::SetOverlayServerDateiname(const QString& v) {
    if (!v.isEmpty() && !CheckOSMFilename(v))
        throw EOrbanaError(MsgOverlayFilename);
    sOverlayServerFilename = v;
}

void TMorlanMapKartensatz::SetCacheDateiname(const QString& v) { sCacheDateiname = v; }

void TMorlanMapKartensatz::SetCacheLokal(const QString& v) {
    sCacheLokal = v.isEmpty() ? v : IncludeTrailingDelimiter(v);
}

void TMorlanMapKartensatz::SetCacheServer(const QString& v) {
    sCacheServer = v.isEmpty() ? v : IncludeTrailingDelimiter(v);
}

void TMorlanMapKartensatz::Normalize() {
    if (!sOSMServer.isEmpty())
        sOSMServer = WithSlash(sOSMServer);
    if (!sOverlayServer.isEmpty())
        sOverlayServer = WithSlash(sOverlayServer);
    if (!sCacheLokal.isEmpty())
        sCacheLokal = IncludeTrailingDelimiter(sCacheLokal);
    if (!sCacheServer.isEmpty())
        sCacheServer = IncludeTrailingDelimiter(sCacheServer);
    if (iZoomMin > iZoomMax)
        std::swap(iZoomMin, iZoomMax);
    if (dLatMin > dLatMax)
        std::swap(dLatMin, dLatMax);
    if (dLonMin > dLonMax)
        std::swap(dLonMin, dLonMax);
}

// A zoom level is refused only when it lies in -19 … -2 (its complement in
// 1 … 18); 0, -1 and levels above 18 are accepted.
static bool ZoomRefused(int z) { return ~z >= 1 && ~z <= 18; }

// Inclusive bounds; NaN fails both comparisons and is refused.
static bool OutOfRange(double v, double limit) { return !(v >= -limit && v <= limit); }

void TMorlanMapKartensatz::CheckKonfig() const {
    if (iID == -1)
        throw EOrbanaError(QStringLiteral("Datenfehler ID unbekannt"));
    if (sName.isEmpty())
        throw EOrbanaError(MsgName);
    if (!IsOfflineOSM() && !CheckOSMURL(sOSMServer))
        throw EOrbanaError(MsgOSMServer);
    if (!IsOfflineOSM() && !CheckOSMFilename(sOSMServerFilename))
        throw EOrbanaError(MsgOSMFilename);
    if (!sOverlayServer.isEmpty()) {
        if (IsOfflineOSM())
            throw EOrbanaError(MsgOverlayOhneOSM);
        if (!CheckOSMURL(sOverlayServer))
            throw EOrbanaError(MsgOverlayServer);
        if (!CheckOSMFilename(sOverlayServerFilename))
            throw EOrbanaError(MsgOverlayFilename);
    }
    if (ZoomRefused(iZoomMin))
        throw EOrbanaError(QStringLiteral("Definition ZoomMin fehlerhaft"));
    if (ZoomRefused(iZoomMax))
        throw EOrbanaError(QStringLiteral("Definition ZoomMax fehlerhaft"));
    if (OutOfRange(dLatMin, 90))
        throw EOrbanaError(QStringLiteral("Definition LatMin fehlerhaft"));
    if (OutOfRange(dLatMax, 90))
        throw EOrbanaError(QStringLiteral("Definition LatMax fehlerhaft"));
    if (OutOfRange(dLonMin, 180))
        throw EOrbanaError(QStringLiteral("Definition LonMin fehlerhaft"));
    if (OutOfRange(dLonMax, 180))
        throw EOrbanaError(QStringLiteral("Definition LonMax fehlerhaft"));
}

bool TMorlanMapKartensatz::HasCustomLimits() const {
    return iZoomMin != 1 || iZoomMax != 18 || dLatMin != -90 || dLatMax != 90 || dLonMin != -180 ||
           dLonMax != 180;
}

static EOrbanaError WrongFormat() {
    return EOrbanaError(QStringLiteral("Konfiguration XML-Knoten hat das falsche Format"));
}

// Everything of a `map` element that ParseXML reads and GenerateXML writes.
static const TXmlBekanntes& MapBekanntes() {
    static const TXmlBekanntes blatt{{}, {}, true};
    static const TXmlBekanntes server{{"dateiname"}, {}, true};
    static const TXmlBekanntes grenzen{{}, {{"min", &blatt}, {"max", &blatt}}, false};
    static const TXmlBekanntes cache{{},
                                     {{"dateiname", &blatt},
                                      {"lokal", &blatt},
                                      {"lokal_offline", &blatt},
                                      {"server", &blatt},
                                      {"server_offline", &blatt}},
                                     false};
    static const TXmlBekanntes map{{"id", "aktiv"},
                                   {{"name", &blatt},
                                    {"lizenz", &blatt},
                                    {"osmserver", &server},
                                    {"overlay", &server},
                                    {"zoom", &grenzen},
                                    {"lat", &grenzen},
                                    {"lon", &grenzen},
                                    {"offline", &blatt},
                                    {"cache", &cache}},
                                   false};
    return map;
}

// One child of a limit element; both `min` and `max` are required.
static QString LimitText(pugi::xml_node limits, const char* name, const char* which) {
    const pugi::xml_node child = FirstElementChild(limits, which);
    if (!child)
        throw EOrbanaError(QStringLiteral("Der Knoten \"%1\" muss einen %2-Wert haben.")
                               .arg(QLatin1String(name), QLatin1String(which)));
    return NodeText(child);
}

void TMorlanMapKartensatz::ParseXML(pugi::xml_node nodeXML) {
    SetDefaults();
    oUnbekannt.Clear();
    if (NodeName(nodeXML) != QLatin1String("map"))
        throw WrongFormat();

    if (const pugi::xml_attribute id = nodeXML.attribute("id"))
        iID = StrToInt(QString::fromUtf8(id.value()));
    if (const pugi::xml_attribute aktiv = nodeXML.attribute("aktiv"))
        bAktiv = QString::fromUtf8(aktiv.value()) == QLatin1String("1");

    const pugi::xml_node name = FirstElementChild(nodeXML, "name");
    if (!name)
        throw EOrbanaError(QStringLiteral("Der Knoten \"map\" muss einen Knoten \"name\" haben."));
    sName = NodeText(name);

    sLizenz.clear();
    if (const pugi::xml_node lizenz = FirstElementChild(nodeXML, "lizenz"))
        sLizenz = NodeText(lizenz);

    sOSMServer.clear();
    if (const pugi::xml_node osm = FirstElementChild(nodeXML, "osmserver")) {
        sOSMServer = NodeText(osm);
        if (const pugi::xml_attribute d = osm.attribute("dateiname"))
            sOSMServerFilename = QString::fromUtf8(d.value());
    }
    sOverlayServer.clear();
    if (const pugi::xml_node overlay = FirstElementChild(nodeXML, "overlay")) {
        sOverlayServer = NodeText(overlay);
        if (const pugi::xml_attribute d = overlay.attribute("dateiname"))
            sOverlayServerFilename = QString::fromUtf8(d.value());
    }

    if (const pugi::xml_node zoom = FirstElementChild(nodeXML, "zoom")) {
        iZoomMin = StrToInt(LimitText(zoom, "zoom", "min"));
        iZoomMax = StrToInt(LimitText(zoom, "zoom", "max"));
    }
    if (const pugi::xml_node lat = FirstElementChild(nodeXML, "lat")) {
        // Either decimal separator: the file may come from another system.
        dLatMin = StrToFloatStored(LimitText(lat, "lat", "min"));
        dLatMax = StrToFloatStored(LimitText(lat, "lat", "max"));
    }
    if (const pugi::xml_node lon = FirstElementChild(nodeXML, "lon")) {
        dLonMin = StrToFloatStored(LimitText(lon, "lon", "min"));
        dLonMax = StrToFloatStored(LimitText(lon, "lon", "max"));
    }

    // The tile server switch is read untrimmed, the cache switches trimmed.
    if (const pugi::xml_node offline = FirstElementChild(nodeXML, "offline"))
        bForceOfflineOSM = NodeText(offline) == QLatin1String("1");
    if (const pugi::xml_node cache = FirstElementChild(nodeXML, "cache")) {
        if (const pugi::xml_node n = FirstElementChild(cache, "dateiname"))
            sCacheDateiname = NodeText(n);
        if (const pugi::xml_node n = FirstElementChild(cache, "lokal"))
            sCacheLokal = NodeText(n);
        if (const pugi::xml_node n = FirstElementChild(cache, "lokal_offline"))
            bForceOfflineCacheLokal = NodeText(n).trimmed() == QLatin1String("1");
        if (const pugi::xml_node n = FirstElementChild(cache, "server"))
            sCacheServer = NodeText(n);
        if (const pugi::xml_node n = FirstElementChild(cache, "server_offline"))
            bForceOfflineCacheServer = NodeText(n).trimmed() == QLatin1String("1");
    }

    Normalize();
    CheckKonfig();
    oUnbekannt.Lies(nodeXML, MapBekanntes());
}

static void AppendText(pugi::xml_node parent, const char* name, const QString& text) {
    SetNodeText(parent.append_child(name), text);
}

static QString Flag(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

static void AppendLimits(pugi::xml_node parent, const char* name, const QString& min, const QString& max) {
    pugi::xml_node limits = parent.append_child(name);
    AppendText(limits, "min", min);
    AppendText(limits, "max", max);
}

void TMorlanMapKartensatz::GenerateXML(pugi::xml_node parentNode, QChar decimalSeparator) {
    Normalize();
    CheckKonfig();
    if (NodeName(parentNode) != QLatin1String("map"))
        throw WrongFormat();

    SetAttributeText(parentNode, "id", IntToStr(iID));
    SetAttributeText(parentNode, "aktiv", Flag(bAktiv));
    AppendText(parentNode, "name", sName);
    AppendText(parentNode, "lizenz", sLizenz);
    pugi::xml_node osm = parentNode.append_child("osmserver");
    SetNodeText(osm, sOSMServer);
    if (sOSMServerFilename != DefaultServerDateiname)
        SetAttributeText(osm, "dateiname", sOSMServerFilename);
    if (!sOverlayServer.isEmpty()) {
        pugi::xml_node overlay = parentNode.append_child("overlay");
        SetNodeText(overlay, sOverlayServer);
        if (sOverlayServerFilename != DefaultServerDateiname)
            SetAttributeText(overlay, "dateiname", sOverlayServerFilename);
    }
    if (HasCustomLimits()) {
        AppendLimits(parentNode, "zoom", IntToStr(iZoomMin), IntToStr(iZoomMax));
        const QChar sep = decimalSeparator;
        AppendLimits(parentNode, "lat", FloatToStr(dLatMin, sep), FloatToStr(dLatMax, sep));
        AppendLimits(parentNode, "lon", FloatToStr(dLonMin, sep), FloatToStr(dLonMax, sep));
    }
    AppendText(parentNode, "offline", Flag(bForceOfflineOSM));
    pugi::xml_node cache = parentNode.append_child("cache");
    if (sCacheDateiname != DefaultCacheDateiname)
        AppendText(cache, "dateiname", sCacheDateiname);
    AppendText(cache, "lokal", sCacheLokal);
    AppendText(cache, "lokal_offline", Flag(IsOfflineCacheLokal()));
    AppendText(cache, "server", sCacheServer);
    AppendText(cache, "server_offline", Flag(IsOfflineCacheServer()));
    oUnbekannt.Einsetzen(parentNode, MapBekanntes());
}

TDateinamenMapTileListe TMorlanMapKartensatz::GenerateDownloadList(const TMapPosition& PosMin,
                                                                  const TMapPosition& PosMax, int Zoom) const {
    TTileWalk walk(*this, PosMin, PosMax, Zoom);
    TDateinamenMapTileListe list;
    list.reserve(walk.Count());
    TDateinamenMapTile tile;
    while (walk.Next(tile))
        list.push_back(tile);
    return list;
}
