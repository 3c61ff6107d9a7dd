#include "config/mdlOrbanaKonfiguration.h"

#include "base/mdlUniversal_Dateisystem.h"
#include "base/OrbanaError.h"

#include <QFileInfo>

const QString TMapKonfiguration::DefaultSucheOrtURL =
    QStringLiteral("http://nominatim.openstreetmap.org/search?q=%s&format=xml");

TMapKonfiguration::TMapKonfiguration() { Reset(); }

void TMapKonfiguration::Reset() {
    QuonServer = TServerKonfiguration{QStringLiteral("localhost"), QString(), QString(), 2200};
    oQuonDBServer = TServerKonfiguration{QString(), QString(), QString(), -1};
    iTimeoutHTTP = 2000;
    ProxyServer = TServerKonfiguration{QString(), QString(), QString(), 80};
    sPfadTaktZeichen = GetAbsDir(QStringLiteral("images_taktik"));
    sPfadTaktZeichenText.clear();
    sPfadTaktZeichenGelesen.clear();
    // A reset replaces every value, the unreadable ones too; the file's
    // decimal separator stays, as the file is the same.
    lstUnlesbareWerte.clear();

    arrLayerStartOptions.clear();
    for (const char* name : {"Einsatzstellen", "Einsatzmittel", "Objekte", "Wachen", "Sperrungen", "Hydranten"})
        AddOrUpdateLayerStartInformation(QString::fromLatin1(name), false);

    bShowCaption = true;
    bShowTakZeichen = false;
    bShowEMGPSStatus2 = true;
    sSucheOrtURL = DefaultSucheOrtURL;
    iZoomSuche = 12;
    iZoomShowKibo = 12;
    DEFAULT = TKarteDaten{50.11, 8.67, 12};
    DownloadDefault = TDownloadBereich{TKarteDaten{-90, -180, 1}, TKarteDaten{90, 180, 18}};

    arrKartensaetze.clear();
    arrKartensaetze.push_back(std::make_unique<TMorlanMapKartensatz>());

    lstLayerFromFile.clear();
}

QString TMapKonfiguration::FreierKartensatzName(const QString& name, const QString& muster) const {
    const auto vergeben = [this](const QString& n) {
        for (const auto& k : arrKartensaetze)
            if (k->NAME().compare(n, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    QString frei = name;
    for (int i = 2; vergeben(frei); ++i)
        frei = muster.arg(name).arg(i);
    return frei;
}

int TMapKonfiguration::GetFirstKartensatzID() const {
    for (const auto& k : arrKartensaetze) {
        if (k->Aktiv())
            return k->ID();
    }
    return -1;
}

TMorlanMapKartensatz* TMapKonfiguration::GetKartensatzByID(int id) const {
    for (const auto& k : arrKartensaetze) {
        if (k->ID() == id)
            return k.get();
    }
    return nullptr;
}

void TMapKonfiguration::PruefeKartensaetze() const {
    for (const auto& k : arrKartensaetze) {
        if (!k->Aktiv())
            continue;
        k->CheckKonfig();
        k->CheckFolder();
    }
}

TLayerStartOptions* TMapKonfiguration::AddOrUpdateLayerStartInformation(const QString& layerName,
                                                                        bool showOnStartup) {
    if (TLayerStartOptions* existing = GetLayerStartOptionByName(layerName)) {
        existing->ShowOnStart = showOnStartup;
        return existing;
    }
    arrLayerStartOptions.push_back(std::make_unique<TLayerStartOptions>(layerName, showOnStartup));
    return arrLayerStartOptions.back().get();
}

TLayerStartOptions* TMapKonfiguration::GetLayerStartOptionByName(const QString& layerName) const {
    for (const auto& o : arrLayerStartOptions) {
        if (o->Name == layerName)
            return o.get();
    }
    return nullptr;
}

void TMapKonfiguration::DeleteLayerStartInformation(const QString& layerName) {
    for (size_t i = 0; i < arrLayerStartOptions.size(); ++i) {
        if (arrLayerStartOptions[i]->Name == layerName) {
            DeleteLayerStartInformation(static_cast<int>(i));
            return;
        }
    }
    throw EOrbanaError(QStringLiteral("Layer \"") + layerName + QStringLiteral("\" konnte nicht gelöscht werden."));
}

void TMapKonfiguration::DeleteLayerStartInformation(int index) {
    arrLayerStartOptions.erase(arrLayerStartOptions.begin() + index);
}

TImageMagickInfo TMapKonfiguration::ImageMagickInfo() const { return LookupImageMagick(); }

TImageMagickInfo TMapKonfiguration::ImageMagickInfoChecked() const {
    const TImageMagickInfo info = ImageMagickInfo();
    if (info.Version.isEmpty())
        throw EOrbanaError(QStringLiteral("Es konnte keine ImageMagick-Installation gefunden werden."));
    if (!QFileInfo::exists(IncludeTrailingDelimiter(info.Path) + info.ExeFile))
        throw EOrbanaError(QStringLiteral("ImageMagick (") + info.ExeFile +
                           QStringLiteral(") konnte im Pfad \"") + info.Path +
                           QStringLiteral("\" nicht gefunden werden."));
    return info;
}

void TMapKonfiguration::ApplyTo(TProxyConnectionInfo& proxyKonfig) const { proxyKonfig = ProxyInfo(ProxyServer); }

TProxyConnectionInfo TMapKonfiguration::ProxyInfo(const TServerKonfiguration& proxy) {
    TProxyConnectionInfo info;
    info.ProxyServer = proxy.Server;
    info.ProxyPort = proxy.Port;
    info.ProxyUsername = proxy.Username;
    info.ProxyPassword = proxy.Password;
    info.BasicAuthentication = !proxy.Username.isEmpty();
    return info;
}
