// Reading and writing "orbana.xml", the file the viewer shares with the editor.
#include "config/mdlOrbanaKonfiguration.h"

#include "base/mdlUniversal_Dateisystem.h"
#include "base/OrbanaError.h"
#include "base/RegionalNumbers.h"
#include "base/mdlUniversal_XMLhelper.h"
#include "base/mdlXmlHelper.h"

#include <QDebug>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

const char* const kVersion = "4.7";

EOrbanaError WrongFormat() { return EOrbanaError(QStringLiteral("Konfiguration XML-Knoten hat das falsche Format")); }

EOrbanaError RootMissing() {
    return EOrbanaError(QStringLiteral("XML-Datenfehler: Wurzelknoten mit Namen \"Orbana\" nicht gefunden"));
}

QString Flag(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

// "4.7" as the editor writes it; a file from a system with a comma may carry "4,7".
double VersionNumber(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    double v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (!s.empty() && ec == std::errc() && ptr == s.data() + s.size() && std::isfinite(v))
        return v;
    return StrToFloat(text);
}

// How a file's version compares with the one the editor writes: below 0,
// 0 or above 0. Numbers of the usual form compare part by part, so "4.10" is
// newer than "4.7"; other texts compare as a number, and one that is no
// number raises the conversion message.
int VergleicheVersion(const QString& text) {
    QString t = text.trimmed();
    if (!t.contains(QLatin1Char('.')))
        t.replace(QLatin1Char(','), QLatin1Char('.'));
    const QStringList teile = t.split(QLatin1Char('.'));
    bool form = !t.isEmpty();
    for (const QString& teil : teile) {
        form = form && !teil.isEmpty() && teil.size() <= 9 &&
               std::all_of(teil.begin(), teil.end(), [](QChar c) { return c >= '0' && c <= '9'; });
    }
    if (form) {
        const int eigene[] = {4, 7};
        for (qsizetype i = 0; i < std::max<qsizetype>(teile.size(), 2); ++i) {
            const int a = i < teile.size() ? teile[i].toInt() : 0;
            const int b = i < 2 ? eigene[i] : 0;
            if (a != b)
                return a < b ? -1 : 1;
        }
        return 0;
    }
    const double v = VersionNumber(text);
    return v < 4.7 ? -1 : (v > 4.7 ? 1 : 0);
}

// A container the save finds or creates; it fails when none results.
pugi::xml_node Container(pugi::xml_node start, TXmlPath path, const char* shownPath) {
    const pugi::xml_node node = FindNodeByPath(start, path, true);
    if (!node)
        throw EOrbanaError(QStringLiteral("XML-Datenfehler: Knoten \"%1\" konnte nicht gefunden bzw. erstellt werden")
                               .arg(QLatin1String(shownPath)));
    return node;
}

void SetChildText(pugi::xml_node parent, TXmlPath path, const QString& text) {
    SetNodeText(FindNodeByPath(parent, path, true), text);
}

// "home/lat" for the path {"home", "lat"}.
std::string PathKey(TXmlPath path) {
    std::string key;
    for (const char* step : path)
        key += (key.empty() ? "" : "/") + std::string(step);
    return key;
}

void RemoveChildren(pugi::xml_node node) {
    while (node.first_child())
        node.remove_child(node.first_child());
}

// A start layer: its name and, as its text, whether it shows at start.
const TXmlBekanntes& LayerBekanntes() {
    static const TXmlBekanntes layer{{"name"}, {}, true};
    return layer;
}

} // namespace

void TLayerStartOptions::ParseXML(pugi::xml_node nodeXML) {
    if (NodeName(nodeXML) != QLatin1String("layer"))
        throw WrongFormat();
    Name = GetAttributeText(nodeXML, "name", QString()).trimmed();
    ShowOnStart = NodeText(nodeXML).trimmed() == QLatin1String("1");
    Unbekannt.Clear();
    Unbekannt.Lies(nodeXML, LayerBekanntes());
}

void TLayerStartOptions::GenerateXML(pugi::xml_node parentNode) const {
    if (NodeName(parentNode) != QLatin1String("layer"))
        throw WrongFormat();
    SetAttributeText(parentNode, "name", Name);
    SetNodeText(parentNode, Flag(ShowOnStart));
    Unbekannt.Einsetzen(parentNode, LayerBekanntes());
}

void TLayerFromFileKonfig::ParseXML(pugi::xml_node nodeXML) {
    if (NodeName(nodeXML) != QLatin1String("layer"))
        throw WrongFormat();
    Bezeichnung = GetAttributeText(nodeXML, "name", QString());
    if (Bezeichnung.isEmpty())
        throw EOrbanaError(QStringLiteral("Externer Layer benötigt einen Namen: ") + NodeText(nodeXML));
    Quelle = GetNodeText(nodeXML, {"quelle"}, QString());
    if (Quelle.isEmpty())
        throw EOrbanaError(QStringLiteral("Externer Layer \"%1\" benötigt eine Quelle.").arg(Bezeichnung));
    LadeIntervall = GetNodeInt(nodeXML, {"intervall"}, -1);
    PruefeZeitstempel = GetNodeText(nodeXML, {"pruefezeitstempel"}, QStringLiteral("1")) == QLatin1String("1");
}

void TLayerFromFileKonfig::GenerateXML(pugi::xml_node parentNode) const {
    if (NodeName(parentNode) != QLatin1String("externe_layer"))
        throw WrongFormat();
    pugi::xml_node layer = parentNode.append_child("layer");
    SetAttributeText(layer, "name", Bezeichnung);
    SetNodeText(layer.append_child("quelle"), Quelle);
    SetNodeText(layer.append_child("intervall"), IntToStr(LadeIntervall));
    SetNodeText(layer.append_child("pruefezeitstempel"), Flag(PruefeZeitstempel));
}

void TMapKonfiguration::LadeKonfiguration(const QString& Dateiname, const TKonfigFehlerMeldung& meldung) {
    sDateiname = Dateiname;
    Reset();
    sDateiVersion.clear();
    bNeuereVersion = false;
    lstVerworfeneKartensaetze.clear();
    oMapsRest.Clear();
    oShowLayerRest.Clear();
    cDezimaltrenner = QChar();
    const auto melde = [&](const QString& text) {
        if (meldung)
            meldung(text);
        else
            qWarning().noquote() << text;
    };

    TXmlDatei datei;
    LoadXmlFile(Dateiname, datei);
    const pugi::xml_node root = FirstElementChild(datei.Doc, "Orbana");
    if (!root)
        throw RootMissing();
    const pugi::xml_attribute version = root.attribute("version");
    const int vergleich = version ? VergleicheVersion(QString::fromUtf8(version.value())) : -1;
    if (vergleich < 0)
        throw EOrbanaError(QStringLiteral("XML-Datenfehler: \"Orbana\" hat die falsche Version"));
    sDateiVersion = QString::fromUtf8(version.value());
    bNeuereVersion = vergleich > 0;

    const pugi::xml_node quon = FindNodeByPath(root, {"konfiguration", "quonserver"}, false);
    if (!quon)
        throw EOrbanaError(QStringLiteral("XML-Datenfehler: Konfiguration Quonserver nicht gefunden"));
    // The file may come from a system with the other decimal separator, so
    // both are read; the first one met is the file's and the save keeps it.
    // A text that is no number at all is remembered with the default it got.
    const auto noteSeparator = [this](const QString& text) {
        if (cDezimaltrenner.isNull())
            cDezimaltrenner = StoredDecimalSeparator(text);
    };
    const auto real = [&](TXmlPath path, double def) {
        const QString text = GetNodeText(root, path, QString());
        double v = def;
        if (TryStrToFloatStored(text, v))
            noteSeparator(text);
        else if (!text.isEmpty())
            lstUnlesbareWerte[PathKey(path)] = TGelesenerText{text, def};
        return v;
    };
    const auto integer = [&](TXmlPath path, int def) {
        const QString text = GetNodeText(root, path, QString());
        int v = def;
        if (!TryStrToInt(text, v) && !text.isEmpty())
            lstUnlesbareWerte[PathKey(path)] = TGelesenerText{text, double(def)};
        return v;
    };

    QuonServer.Server = GetNodeText(quon, {"name"}, QStringLiteral("localhost"));
    QuonServer.Port = integer({"konfiguration", "quonserver", "port"}, 2200);
    QuonServer.Username = GetNodeText(quon, {"user"}, QString());
    QuonServer.Password = GetNodeText(quon, {"pass"}, QString());

    const pugi::xml_node datenbank = FindNodeByPath(root, {"konfiguration", "datenbank"}, false);
    if (datenbank && datenbank.first_child() && !IsBlankText(datenbank)) {
        oQuonDBServer.Server = GetNodeText(datenbank, {"name"}, QString());
        oQuonDBServer.Port = GetNodeInt(datenbank, {"port"}, -1);
    }
    if (const pugi::xml_node http = FindNodeByPath(root, {"konfiguration", "http"}, false))
        iTimeoutHTTP = GetNodeInt(http, {"timeout"}, 2000);
    if (const pugi::xml_node proxy = FindNodeByPath(root, {"konfiguration", "proxy"}, false)) {
        ProxyServer.Server = GetNodeText(proxy, {"name"}, QString());
        ProxyServer.Port = integer({"konfiguration", "proxy", "port"}, 80);
        ProxyServer.Username = GetNodeText(proxy, {"user"}, QString());
        ProxyServer.Password = GetNodeText(proxy, {"pass"}, QString());
    }
    // A relative folder belongs to the program folder. The stored text is
    // written back as long as the folder stays the same.
    sPfadTaktZeichenText = GetNodeText(root, {"pfade", "taktzeichen"}, QString());
    sPfadTaktZeichen =
        GetAbsDir(sPfadTaktZeichenText.isEmpty() ? QStringLiteral("images_taktik") : sPfadTaktZeichenText);
    sPfadTaktZeichenGelesen = sPfadTaktZeichen;

    // The six defaults keep their places and take the file's flags; other
    // names are appended in file order.
    if (const pugi::xml_node showlayer = FindNodeByPath(root, {"startup", "showlayer"}, false)) {
        for (const pugi::xml_node layer : SelectNodes(showlayer, "layer")) {
            const QString name = GetAttributeText(layer, "name", QString()).trimmed();
            if (!name.isEmpty())
                AddOrUpdateLayerStartInformation(name, GetNodeText(layer, {}, QString()).trimmed() == "1")
                    ->Unbekannt.Lies(layer, LayerBekanntes());
        }
        oShowLayerRest.LiesRest(showlayer, "layer");
    }
    if (const pugi::xml_node display = FindNodeByPath(root, {"startup", "display"}, false)) {
        bShowCaption = GetNodeText(display, {"captions"}, QStringLiteral("1")) == QLatin1String("1");
        bShowTakZeichen = GetNodeText(display, {"takzeichen"}, QStringLiteral("0")) == QLatin1String("1");
        bShowEMGPSStatus2 = GetNodeText(display, {"eminstatus2"}, QStringLiteral("1")) == QLatin1String("1");
    } else {
        bShowCaption = true;
        bShowTakZeichen = false;
        bShowEMGPSStatus2 = true;
    }

    iZoomShowKibo = integer({"anzeige", "kibo", "zoom"}, 12);
    sSucheOrtURL = GetNodeText(root, {"suche", "ort", "server"}, DefaultSucheOrtURL);
    iZoomSuche = integer({"suche", "ort", "zoom"}, 12);
    DEFAULT.dLAT = real({"home", "lat"}, 50.11);
    DEFAULT.dLON = real({"home", "lon"}, 8.67);
    DEFAULT.iZoom = integer({"home", "zoom"}, 12);
    DownloadDefault.Min.dLAT = real({"download", "lat", "min"}, -90);
    DownloadDefault.Min.dLON = real({"download", "lon", "min"}, -180);
    DownloadDefault.Min.iZoom = integer({"download", "zoom", "min"}, 1);
    DownloadDefault.Max.dLAT = real({"download", "lat", "max"}, 90);
    DownloadDefault.Max.dLON = real({"download", "lon", "max"}, 180);
    DownloadDefault.Max.iZoom = integer({"download", "zoom", "max"}, 18);

    arrKartensaetze.clear();
    const pugi::xml_node maps = FirstElementChild(root, "maps");
    if (!maps)
        throw EOrbanaError(QStringLiteral("XML-Datenfehler: Keine Kartensätze konfiguriert"));
    oMapsRest.LiesRest(maps, "map");
    for (const pugi::xml_node node : SelectNodes(maps, "map")) {
        for (const char* limit : {"lat", "lon"}) {
            noteSeparator(GetNodeText(node, {limit, "min"}, QString()));
            noteSeparator(GetNodeText(node, {limit, "max"}, QString()));
        }
    }
    for (const pugi::xml_node node : SelectNodes(maps, "map")) {
        auto kartensatz = std::make_unique<TMorlanMapKartensatz>();
        try {
            kartensatz->ParseXML(node);
            arrKartensaetze.push_back(std::move(kartensatz));
        } catch (const EOrbanaError& e) {
            // Its name may be what could not be read: where it stands finds it.
            lstVerworfeneKartensaetze << QStringLiteral("\"%1\" (%2)").arg(kartensatz->NAME(), NodeLocation(node));
            melde(QStringLiteral("Der Kartensatz \"%1\" ist aktuell fehlerhaft konfiguriert: \r\r\"%2\"")
                      .arg(kartensatz->NAME(), e.Message()));
        }
    }

    if (const pugi::xml_node externe = FirstElementChild(root, "externe_layer")) {
        for (const pugi::xml_node node : SelectNodes(externe, "layer")) {
            auto layer = std::make_unique<TLayerFromFileKonfig>();
            try {
                layer->ParseXML(node);
                lstLayerFromFile.push_back(std::move(layer));
            } catch (const EOrbanaError& e) {
                melde(QStringLiteral("Der externe Layer \"%1\" ist aktuell fehlerhaft konfiguriert: \r\r\"%2\"")
                          .arg(layer->Bezeichnung, e.Message()));
            }
        }
    }
}

static void WriteStartLayers(pugi::xml_node root, const TArrayLayerStartOptions& options,
                             const TXmlUnbekanntes& rest) {
    pugi::xml_node showlayer = Container(root, {"startup", "showlayer"}, "/startup/showlayer");
    RemoveChildren(showlayer);
    for (const auto& option : options)
        option->GenerateXML(showlayer.append_child("layer"));
    rest.AnhaengenRest(showlayer);
}

bool TMapKonfiguration::SpeicherKonfiguration(const QString& Dateiname, TSpeicherZiel ziel) {
    TXmlDatei datei;
    if (ziel == TSpeicherZiel::BestehendeDatei && QFileInfo::exists(Dateiname))
        LoadXmlFile(Dateiname, datei);
    else
        NewXmlDocument(datei);

    pugi::xml_node root = FirstElementChild(datei.Doc, "Orbana");
    // Reals keep the separator of the file; a new file takes the regional one.
    const QChar trenner = root ? cDezimaltrenner : QChar();
    if (!root) {
        for (pugi::xml_node n = datei.Doc.first_child(); n; n = n.next_sibling()) {
            if (n.type() == pugi::node_element)
                throw EOrbanaError(
                    QStringLiteral("Nur ein Element auf oberster Ebene ist in einem XML-Dokument erlaubt."));
        }
        root = datei.Doc.append_child("Orbana");
    }
    // A newer viewer's number stays, or its file would pass for an older one.
    const pugi::xml_attribute version = root.attribute("version");
    bool neuer = false;
    try {
        neuer = version && VergleicheVersion(QString::fromUtf8(version.value())) > 0;
    } catch (const EOrbanaError&) {
        // no number: the editor's own
    }
    if (!neuer)
        SetAttributeText(root, "version", QString::fromLatin1(kVersion));

    // An unreadable stored text stays while its value is the one the load gave.
    const auto stored = [this](const char* key, double v, const QString& form) {
        const auto it = lstUnlesbareWerte.find(key);
        return it != lstUnlesbareWerte.end() && it->second.dWert == v ? it->second.sText : form;
    };
    const auto real = [&](const char* key, double v) { return stored(key, v, FloatToStr(v, trenner)); };
    const auto integer = [&](const char* key, int v) { return stored(key, v, IntToStr(v)); };

    const pugi::xml_node quon = Container(root, {"konfiguration", "quonserver"}, "/konfiguration/quonserver");
    SetChildText(quon, {"name"}, QuonServer.Server);
    SetChildText(quon, {"port"}, integer("konfiguration/quonserver/port", QuonServer.Port));
    SetChildText(quon, {"user"}, QuonServer.Username);
    SetChildText(quon, {"pass"}, QuonServer.Password);

    // The default timeout is not written, so the file's own value stays.
    if (iTimeoutHTTP != 2000) {
        const pugi::xml_node http = Container(root, {"konfiguration", "http"}, "/konfiguration/http");
        SetChildText(http, {"timeout"}, IntToStr(iTimeoutHTTP));
    }

    const pugi::xml_node proxy = Container(root, {"konfiguration", "proxy"}, "/konfiguration/proxy");
    SetChildText(proxy, {"name"}, ProxyServer.Server);
    SetChildText(proxy, {"port"}, integer("konfiguration/proxy/port", ProxyServer.Port));
    SetChildText(proxy, {"user"}, ProxyServer.Username);
    SetChildText(proxy, {"pass"}, ProxyServer.Password);

    const pugi::xml_node pfade = Container(root, {"pfade"}, "/pfade");
    const bool wieGelesen = !sPfadTaktZeichenText.isEmpty() && sPfadTaktZeichen == sPfadTaktZeichenGelesen;
    SetChildText(pfade, {"taktzeichen"},
                 wieGelesen ? sPfadTaktZeichenText : ExtractInnerRelativePath(GetAppDir(), sPfadTaktZeichen));

    WriteStartLayers(root, arrLayerStartOptions, oShowLayerRest);

    const pugi::xml_node display = Container(root, {"startup", "display"}, "/startup/display");
    SetChildText(display, {"captions"}, Flag(bShowCaption));
    SetChildText(display, {"takzeichen"}, Flag(bShowTakZeichen));
    SetChildText(display, {"eminstatus2"}, Flag(bShowEMGPSStatus2));

    const pugi::xml_node anzeige = Container(root, {"anzeige"}, "/anzeige");
    SetChildText(anzeige, {"kibo", "zoom"}, integer("anzeige/kibo/zoom", iZoomShowKibo));

    const pugi::xml_node ort = Container(root, {"suche", "ort"}, "/suche/ort");
    SetChildText(ort, {"server"}, sSucheOrtURL);
    SetChildText(ort, {"zoom"}, integer("suche/ort/zoom", iZoomSuche));

    const pugi::xml_node home = Container(root, {"home"}, "/home");
    SetChildText(home, {"lat"}, real("home/lat", DEFAULT.dLAT));
    SetChildText(home, {"lon"}, real("home/lon", DEFAULT.dLON));
    SetChildText(home, {"zoom"}, integer("home/zoom", DEFAULT.iZoom));

    const pugi::xml_node download = Container(root, {"download"}, "/download");
    SetChildText(download, {"lat", "min"}, real("download/lat/min", DownloadDefault.Min.dLAT));
    SetChildText(download, {"lon", "min"}, real("download/lon/min", DownloadDefault.Min.dLON));
    SetChildText(download, {"zoom", "min"}, integer("download/zoom/min", DownloadDefault.Min.iZoom));
    SetChildText(download, {"lat", "max"}, real("download/lat/max", DownloadDefault.Max.dLAT));
    SetChildText(download, {"lon", "max"}, real("download/lon/max", DownloadDefault.Max.dLON));
    SetChildText(download, {"zoom", "max"}, integer("download/zoom/max", DownloadDefault.Max.iZoom));

    for (size_t i = 0; i < arrKartensaetze.size(); ++i)
        arrKartensaetze[i]->SetID(static_cast<int>(i));
    pugi::xml_node maps = Container(root, {"maps"}, "/maps");
    RemoveChildren(maps);
    for (const auto& kartensatz : arrKartensaetze)
        kartensatz->GenerateXML(maps.append_child("map"), trenner);
    oMapsRest.AnhaengenRest(maps);

    SaveXmlFile(Dateiname, datei);
    return true;
}

bool TMapKonfiguration::UpdateKonfigurationLayers() {
    TXmlDatei datei;
    LoadXmlFile(sDateiname, datei);
    const pugi::xml_node root = FirstElementChild(datei.Doc, "Orbana");
    if (!root)
        throw RootMissing();
    WriteStartLayers(root, arrLayerStartOptions, oShowLayerRest);
    SaveXmlFile(sDateiname, datei);
    return true;
}
