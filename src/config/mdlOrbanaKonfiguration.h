#pragma once

#include "config/TProxyConnectionInfo.h"
#include "config/ImageMagickLookup.h"
#include "mapsets/mdlKartensatz.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

// A connection to a server. Port -1 means no port is set.
struct TServerKonfiguration {
    QString Server;
    QString Username;
    QString Password; // plain text: the viewer reads it from the same file
    int Port = -1;
};

// A map position with a zoom level.
struct TKarteDaten {
    double dLAT = 0;
    double dLON = 0;
    int iZoom = 0;
};

struct TDownloadBereich {
    TKarteDaten Min;
    TKarteDaten Max;
};

// Whether the viewer shows one of its layers at start.
class TLayerStartOptions {
public:
    TLayerStartOptions(const QString& name, bool showOnStart) : Name(name), ShowOnStart(showOnStart) {}
    // Reads and fills a `layer` element of the start list.
    void ParseXML(pugi::xml_node nodeXML);
    void GenerateXML(pugi::xml_node parentNode) const;
    QString Name;
    bool ShowOnStart;
    // What a newer viewer wrote into this layer's element and before it.
    TXmlUnbekanntes Unbekannt;
};
using TArrayLayerStartOptions = std::vector<std::unique_ptr<TLayerStartOptions>>;

// A layer the viewer loads from a source of its own. The editor only keeps it.
class TLayerFromFileKonfig {
public:
    // Reads a `layer` element of `externe_layer`.
    void ParseXML(pugi::xml_node nodeXML);
    // Appends a new `layer` element to the `externe_layer` container.
    void GenerateXML(pugi::xml_node parentNode) const;

    QString Bezeichnung;
    QString Quelle;
    int LadeIntervall = -1;
    bool PruefeZeitstempel = true;
};

using TKartensatzListe = std::vector<std::unique_ptr<TMorlanMapKartensatz>>;
using TLayerFromFileListe = std::vector<std::unique_ptr<TLayerFromFileKonfig>>;

// Receives the text about a map set or external layer that was left out of a
// load because it is broken; the window shows it in a box.
using TKonfigFehlerMeldung = std::function<void(const QString& text)>;

// Where a save writes: into the document already in the file (keeping what
// the editor does not manage), or a new document replacing any file there.
enum class TSpeicherZiel { BestehendeDatei, NeueDatei };

// The whole configuration of the map viewer. It owns its map sets, layer
// start options and external layers.
class TMapKonfiguration {
public:
    TMapKonfiguration();

    // Resets, then reads the file; a value the file lacks keeps its default.
    void LadeKonfiguration(const QString& Dateiname, const TKonfigFehlerMeldung& meldung = nullptr);
    // Reads the legacy INI file into a reset configuration with one map set.
    void ImportKonfigRev1(const QString& Dateiname);
    // Rewrites only the managed elements of the file (or writes a new one).
    bool SpeicherKonfiguration(const QString& Dateiname, TSpeicherZiel ziel = TSpeicherZiel::BestehendeDatei);
    // Rewrites only the start layers of the file loaded last.
    bool UpdateKonfigurationLayers();
    void Reset();
    int GetFirstKartensatzID() const;
    // `name` when no map set has it (in any case), else the first free one of
    // `muster` filled with `name` and 2, 3 …, e.g. "%1 (%2)" → "Stadtplan (2)".
    QString FreierKartensatzName(const QString& name, const QString& muster) const;
    TMorlanMapKartensatz* GetKartensatzByID(int id) const;
    // Consistency and folder checks of every active map set; the first
    // failure raises EOrbanaError.
    void PruefeKartensaetze() const;
    TLayerStartOptions* AddOrUpdateLayerStartInformation(const QString& layerName, bool showOnStartup);
    TLayerStartOptions* GetLayerStartOptionByName(const QString& layerName) const;
    void DeleteLayerStartInformation(const QString& layerName);
    void DeleteLayerStartInformation(int index);
    void ApplyTo(TProxyConnectionInfo& proxyKonfig) const;
    // The HTTP client's proxy settings for a proxy as the configuration holds it.
    static TProxyConnectionInfo ProxyInfo(const TServerKonfiguration& proxy);

    const QString& PfadTaktZeichen() const { return sPfadTaktZeichen; }
    void SetPfadTaktZeichen(const QString& v) { sPfadTaktZeichen = v; }
    const QString& SucheOrtURL() const { return sSucheOrtURL; }
    void SetSucheOrtURL(const QString& v) { sSucheOrtURL = v; }
    const QString& Dateiname() const { return sDateiname; }
    // The decimal separator of the reals in the file loaded last; null when
    // it had none, and after the INI import: a save then writes the regional one.
    QChar Dezimaltrenner() const { return cDezimaltrenner; }
    int ZoomShowKibo() const { return iZoomShowKibo; }
    void SetZoomShowKibo(int v) { iZoomShowKibo = v; }
    int ZoomSuche() const { return iZoomSuche; }
    void SetZoomSuche(int v) { iZoomSuche = v; }
    int TimeoutHTTP() const { return iTimeoutHTTP; }
    void SetTimeoutHTTP(int v) { iTimeoutHTTP = v; }
    bool ShowCaption() const { return bShowCaption; }
    void SetShowCaption(bool v) { bShowCaption = v; }
    bool ShowTakZeichen() const { return bShowTakZeichen; }
    void SetShowTakZeichen(bool v) { bShowTakZeichen = v; }
    bool ShowEMGPSInStatus2() const { return bShowEMGPSStatus2; }
    void SetShowEMGPSInStatus2(bool v) { bShowEMGPSStatus2 = v; }
    const TServerKonfiguration& QuonDBServerOverride() const { return oQuonDBServer; }
    // Looked up when needed, not when the model is made or reset: asking the
    // program may take seconds.
    TImageMagickInfo ImageMagickInfo() const;
    // Raises EOrbanaError when no usable installation was found.
    TImageMagickInfo ImageMagickInfoChecked() const;

    TKartensatzListe& Kartensaetze() { return arrKartensaetze; }
    const TKartensatzListe& Kartensaetze() const { return arrKartensaetze; }
    TArrayLayerStartOptions& LayerStartOptions() { return arrLayerStartOptions; }
    const TArrayLayerStartOptions& LayerStartOptions() const { return arrLayerStartOptions; }
    const TLayerFromFileListe& ExterneLayer() const { return lstLayerFromFile; }

    // The file loaded last came from a newer viewer: its `version` is higher
    // than the one this editor writes, and a save keeps that number.
    bool NeuereVersion() const { return bNeuereVersion; }
    // The map sets the last load left out as broken, each as "\"name\" (path, Zeile n)"; a save removes them.
    const QStringList& VerworfeneKartensaetze() const { return lstVerworfeneKartensaetze; }
    // That file's `version` as it stands; empty before a load got that far.
    const QString& DateiVersion() const { return sDateiVersion; }

    static const QString DefaultSucheOrtURL;

    TServerKonfiguration ProxyServer;
    TServerKonfiguration QuonServer;
    TKarteDaten DEFAULT;
    TDownloadBereich DownloadDefault;

private:
    QString sPfadTaktZeichen;
    QString sSucheOrtURL;
    QString sDateiname;
    QString sDateiVersion;
    QStringList lstVerworfeneKartensaetze;
    bool bNeuereVersion = false;
    // Comments and other nodes after the last `map` and the last start `layer`.
    TXmlUnbekanntes oMapsRest;
    TXmlUnbekanntes oShowLayerRest;
    int iZoomShowKibo = 12;
    int iZoomSuche = 12;
    int iTimeoutHTTP = 2000;
    bool bShowCaption = true;
    bool bShowTakZeichen = false;
    bool bShowEMGPSStatus2 = true;
    TServerKonfiguration oQuonDBServer;
    TKartensatzListe arrKartensaetze;
    TArrayLayerStartOptions arrLayerStartOptions;
    TLayerFromFileListe lstLayerFromFile;

    // A stored text the load could not take as it stands, and the value the
    // load gave for it: while the value is unchanged a save writes the text
    // back, so nothing the editor did not understand is replaced.
    struct TGelesenerText {
        QString sText;
        double dWert = 0;
    };
    QChar cDezimaltrenner;
    std::map<std::string, TGelesenerText> lstUnlesbareWerte; // by path, e.g. "home/lat"
    QString sPfadTaktZeichenText;    // pfade/taktzeichen as stored
    QString sPfadTaktZeichenGelesen; // and the folder it gave
};
