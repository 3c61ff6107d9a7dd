// Checks of a map set's cache folders before tiles are read or written.
#include "mapsets/mdlKartensatz.h"

#include "base/OrbanaError.h"
#include "base/SafeFile.h"
#include "base/mdlUniversal_Dateisystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>

#ifdef Q_OS_WIN
#include <windows.h>
#include <winnetwk.h>
#endif

namespace {

// The folder as the file system sees it: on POSIX a backslash the user wrote
// separates folders, as it does in the tile paths.
QString OnDisk(const QString& folder, TPathStyle style = HostPathStyle()) {
    if (style == TPathStyle::Posix)
        return QString(folder).replace('\\', '/');
    return folder;
}

// A path on a drive letter mapped to a network share in its UNC form.
QString UniversalName(const QString& path) {
#ifdef Q_OS_WIN
    if (path.size() >= 2 && path[1] == ':') {
        const std::wstring drive = path.left(2).toStdWString();
        wchar_t remote[MAX_PATH * 4];
        DWORD length = MAX_PATH * 4;
        if (WNetGetConnectionW(drive.c_str(), remote, &length) == NO_ERROR)
            return CleanPath(QString::fromWCharArray(remote) + path.mid(2));
    }
#endif
    return path;
}

QString AbsoluteCacheFolder(const QString& folder, TPathStyle style) {
    if (folder.isEmpty())
        return QString();
    // A relative folder belongs to the installation, wherever the program was started.
    return UniversalName(ExpandFileName(IncludeTrailingDelimiter(OnDisk(folder, style), style), GetAppDir(), style));
}

// The file standing where the folder or one of its parents should be, or
// empty when there is none.
QString DateiImWeg(const QString& folder) {
    QString path = QDir::cleanPath(QDir(OnDisk(folder)).absolutePath());
    for (;;) {
        const QFileInfo info(path);
        if (info.exists())
            return info.isDir() ? QString() : QDir::toNativeSeparators(path);
        const QString parent = info.path();
        if (parent == path)
            return QString();
        path = parent;
    }
}

// Creates the folder with its parents; on failure says why.
bool LegeOrdnerAn(const QString& folder, QString& grund) {
    std::error_code ec;
#ifdef Q_OS_WIN
    std::filesystem::create_directories(std::filesystem::path(OnDisk(folder).toStdWString()), ec);
#else
    std::filesystem::create_directories(
        std::filesystem::path(QFile::encodeName(OnDisk(folder)).toStdString()), ec);
#endif
    if (QFileInfo(OnDisk(folder)).isDir())
        return true;
    grund = DateiImWegText(folder);
    if (grund.isEmpty() && ec) {
        grund = SystemErrorReason(ec);
        grund[0] = grund[0].toUpper();
    }
    if (grund.isEmpty())
        grund = QStringLiteral("Unbekannter Fehler");
    return false;
}

} // namespace

bool TMorlanMapKartensatz::CheckFolderWritable(const QString& folder) {
    QFile test(IncludeTrailingDelimiter(OnDisk(folder)) + QStringLiteral("test.orbana"));
    if (!test.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    test.close();
    test.remove();
    return true;
}

void TMorlanMapKartensatz::CheckFolderCacheLokal() const {
    if (bForceOfflineCacheLokal)
        return;
    if (sCacheLokal.isEmpty())
        throw EOrbanaError(QStringLiteral("Lokales Cache-Verzeichnis nicht definiert."));
    const QString ordner = GetCachePathAbsLokal();
    QString grund;
    if (!QFileInfo(ordner).isDir() && !LegeOrdnerAn(ordner, grund))
        throw EOrbanaError(QStringLiteral("Lokales Cache-Verzeichnis \"%1\" kann nicht angelegt werden.\r\n"
                                          "%2\r\n"
                                          "Bitte prüfen Sie, ob Sie ausreichend Rechte am Verzeichnis haben.")
                               .arg(sCacheLokal, grund));
    if (!CheckFolderWritable(ordner))
        throw EOrbanaError(
            QStringLiteral("Lokales Cache-Verzeichnis \"%1\" kann nicht geschrieben werden.").arg(sCacheLokal));
}

void TMorlanMapKartensatz::CheckFolderCacheServer() const {
    if (bForceOfflineCacheServer)
        return;
    if (sCacheServer.isEmpty())
        throw EOrbanaError(QStringLiteral("Server-Cache-Verzeichnis nicht definiert."));
    const QString ordner = GetCachePathAbsServer();
    if (!QFileInfo(ordner).isDir()) {
        QString text =
            QStringLiteral("Server-Cache-Verzeichnis \"%1\" kann nicht gefunden werden.").arg(sCacheServer);
        const QString datei = DateiImWegText(ordner);
        if (!datei.isEmpty())
            text += QStringLiteral("\r\n") + datei;
        throw EOrbanaError(text);
    }
}

void TMorlanMapKartensatz::CheckFolder() const {
    CheckFolderCacheLokal();
    CheckFolderCacheServer();
}

QString DateiImWegText(const QString& folder) {
    const QString datei = DateiImWeg(folder);
    return datei.isEmpty() ? QString()
                           : QStringLiteral("Wo der Ordner \"%1\" sein soll, liegt eine Datei.").arg(datei);
}

QString TMorlanMapKartensatz::GetCachePathAbsLokal(TPathStyle style) const {
    return AbsoluteCacheFolder(sCacheLokal, style);
}

QString TMorlanMapKartensatz::GetCachePathAbsServer(TPathStyle style) const {
    return AbsoluteCacheFolder(sCacheServer, style);
}

bool FolderWithin(const QString& inner, const QString& outer) {
    // Through links as the file system resolves them; a folder that does not
    // exist yet is taken as written.
    const auto real = [](const QString& folder) {
        const QString onDisk = OnDisk(folder);
        const QString canonical = QFileInfo(onDisk).canonicalFilePath();
        const QString pfad = QDir::cleanPath(canonical.isEmpty() ? QDir(onDisk).absolutePath() : canonical);
        // The root ("/", "C:/") already ends in its separator.
        return pfad.endsWith(QLatin1Char('/')) ? pfad : pfad + QLatin1Char('/');
    };
    const Qt::CaseSensitivity cs = HostPathStyle() == TPathStyle::Windows ? Qt::CaseInsensitive : Qt::CaseSensitive;
    return real(inner).startsWith(real(outer), cs);
}

bool CacheFoldersOverlap(const QString& a, const QString& b) { return FolderWithin(a, b) || FolderWithin(b, a); }

void TMorlanMapKartensatz::CheckCacheFoldersDistinct() const {
    if (sCacheLokal.isEmpty() || sCacheServer.isEmpty())
        return;
    if (CacheFoldersOverlap(GetCachePathAbsLokal(), GetCachePathAbsServer()))
        throw EOrbanaError(QStringLiteral("Lokaler Cache und Server-Cache müssen verschiedene Ordner sein; "
                                          "keiner darf im anderen liegen (\"%1\", \"%2\").")
                               .arg(sCacheLokal, sCacheServer));
}
