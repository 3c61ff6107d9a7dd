#pragma once

#include "base/mdlUniversal_Dateisystem.h"

#include "base/XmlUnbekanntes.h"
#include "mapsets/TileDownloadList.h"

#include <QString>
#include <pugixml.hpp>

// One map set: tile server with optional overlay, local and server tile cache,
// zoom and latitude/longitude limits, and switches that take a source offline
// without forgetting its address.
// True when two folders are the same (also through a link) or one lies inside
// the other.
bool CacheFoldersOverlap(const QString& a, const QString& b);
// True when `inner` is `outer` or lies inside it.
bool FolderWithin(const QString& inner, const QString& outer);
// "Wo der Ordner … sein soll, liegt eine Datei." when a file stands where
// the folder or one of its parents should be, else empty.
QString DateiImWegText(const QString& folder);

class TMorlanMapKartensatz {
public:
    TMorlanMapKartensatz();

    int ID() const { return iID; }
    void SetID(int v) { iID = v; }
    bool Aktiv() const { return bAktiv; }
    void SetAktiv(bool v) { bAktiv = v; }
    const QString& NAME() const { return sName; }
    void SetNAME(const QString& v) { sName = v; }
    const QString& Lizenz() const { return sLizenz; }
    void SetLizenz(const QString& v) { sLizenz = v; }

    // Writers that normalise and, for the servers, check the format. A refused
    // value raises EOrbanaError and leaves the field unchanged; an empty value
    // is always taken (it removes the source).
    const QString& OSMServer() const { return sOSMServer; }
    void SetOSMServer(const QString& v);
    const QString& OSMServerDateiname() const { return sOSMServerFilename; }
    void SetOSMServerDateiname(const QString& v);
    const QString& CacheServer() const { return sCacheServer; }
    void SetCacheServer(const QString& v);
    const QString& CacheLokal() const { return sCacheLokal; }
    void SetCacheLokal(const QString& v);
    const QString& CacheDateiname() const { return sCacheDateiname; }
    void SetCacheDateiname(const QString& v);
    const QString& OverlayServer() const { return sOverlayServer; }
    void SetOverlayServer(const QString& v);
    const QString& OverlayServerDateiname() const { return sOverlayServerFilename; }
    void SetOverlayServerDateiname(const QString& v);

    int ZoomMin() const { return iZoomMin; }
    void SetZoomMin(int v) { iZoomMin = v; }
    int ZoomMax() const { return iZoomMax; }
    void SetZoomMax(int v) { iZoomMax = v; }
    double LatMin() const { return dLatMin; }
    void SetLatMin(double v) { dLatMin = v; }
    double LatMax() const { return dLatMax; }
    void SetLatMax(double v) { dLatMax = v; }
    double LonMin() const { return dLonMin; }
    void SetLonMin(double v) { dLonMin = v; }
    double LonMax() const { return dLonMax; }
    void SetLonMax(double v) { dLonMax = v; }

    bool ForceOfflineOSM() const { return bForceOfflineOSM; }
    void SetForceOfflineOSM(bool v) { bForceOfflineOSM = v; }
    bool ForceOfflineCacheServer() const { return bForceOfflineCacheServer; }
    void SetForceOfflineCacheServer(bool v) { bForceOfflineCacheServer = v; }
    bool ForceOfflineCacheLokal() const { return bForceOfflineCacheLokal; }
    void SetForceOfflineCacheLokal(bool v) { bForceOfflineCacheLokal = v; }

    bool IsOfflineOSM() const { return bForceOfflineOSM || sOSMServer.isEmpty(); }
    bool IsOfflineCacheLokal() const { return bForceOfflineCacheLokal || sCacheLokal.isEmpty(); }
    bool IsOfflineCacheServer() const { return bForceOfflineCacheServer || sCacheServer.isEmpty(); }

    static bool CheckOSMURL(const QString& url);
    static bool CheckOSMFilename(const QString& pattern);

    // Fills the map set from a `map` element; starts from the defaults and
    // raises EOrbanaError for an element that cannot be taken as a whole.
    // Keeps what it does not know of the element, and the nodes (comments)
    // before it back to the previous `map` sibling.
    void ParseXML(pugi::xml_node nodeXML);
    // Fills an empty `map` element made by the caller and puts back what
    // ParseXML kept, the leading nodes right before the element. A map set
    // that fails CheckKonfig raises before anything is written.
    // The limits are written with `decimalSeparator`, the one the file uses
    // (null: the regional one).
    void GenerateXML(pugi::xml_node parentNode, QChar decimalSeparator = QChar());

    // Every tile of the area at one zoom level with its four names. Raises
    // EOrbanaError for a zoom level outside 0 … 30.
    TDateinamenMapTileListe GenerateDownloadList(const TMapPosition& PosMin, const TMapPosition& PosMax,
                                                 int Zoom) const;

    // Cache folder checks; each raises EOrbanaError with what is wrong.
    void CheckFolder() const;
    void CheckFolderCacheLokal() const;  // creates a missing folder, tests writing
    void CheckFolderCacheServer() const; // only tests that the folder exists
    // The copy from the server cache to the local cache needs two separate
    // folders: raises EOrbanaError when one is the other or lies inside it.
    void CheckCacheFoldersDistinct() const;
    // Absolute folders ending in the delimiter; empty when no folder is set.
    // The style is this system's; the other one only for tests.
    QString GetCachePathAbsLokal(TPathStyle style = HostPathStyle()) const;
    QString GetCachePathAbsServer(TPathStyle style = HostPathStyle()) const;

    // Raises EOrbanaError with the message of the first failed test.
    void CheckKonfig() const;
    bool HasCustomLimits() const;

    // Completes the addresses and folders with their final delimiter and puts
    // swapped limits in order; no format check.
    void Normalize();

    // The checks' messages; the map set editor shows the same texts.
    static const QString MsgName;
    static const QString MsgOSMServer;
    static const QString MsgOSMFilename;
    static const QString MsgOverlayOhneOSM;
    static const QString MsgOverlayServer;
    static const QString MsgOverlayFilename;

    static const QString DefaultOSMServer;
    static const QString DefaultServerDateiname;
    static const QString DefaultCacheDateiname;

private:
    void SetDefaults();
    static bool CheckFolderWritable(const QString& folder);

    // Initialised here too, so a new field never starts undefined; the
    // constructor's SetDefaults() fills the texts.
    int iID = -1;
    bool bAktiv = true;
    QString sName;
    QString sLizenz;
    QString sOSMServer;
    QString sOSMServerFilename;
    QString sCacheServer;
    QString sCacheLokal;
    QString sCacheDateiname;
    QString sOverlayServer;
    QString sOverlayServerFilename;
    int iZoomMin = 1;
    int iZoomMax = 18;
    double dLatMin = -90;
    double dLatMax = 90;
    double dLonMin = -180;
    double dLonMax = 180;
    bool bForceOfflineOSM = false;
    bool bForceOfflineCacheServer = false;
    bool bForceOfflineCacheLokal = false;
    // What a newer viewer wrote into this map set's element and before it.
    TXmlUnbekanntes oUnbekannt;
};
