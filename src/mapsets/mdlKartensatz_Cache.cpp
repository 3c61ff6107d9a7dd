// Checks of a map set's cache folders before tiles are read or written.
#include "mapsets/mdlKartensatz.h"

#include "base/mdlUniversal_Dateisystem.h"
#include "base/OrbanaError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#include <winnetwk.h>
#endif

namespace {

// The folder as the file system sees it: on POSIX a backslash the user wrote
// separates folders, as it does in the tile paths.
QString OnDisk(const QString& folder) {
    if (HostPathStyle() == TPathStyle::Posix)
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

QString AbsoluteCacheFolder(const QString& folder) {
    if (folder.isEmpty())
        return QString();
    const QString cwd = QDir::toNativeSeparators(QDir::currentPath());
    return UniversalName(ExpandFileName(IncludeTrailingDelimiter(OnDisk(folder)), cwd, HostPathStyle()));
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
    if (!QFileInfo(OnDisk(sCacheLokal)).isDir() && !QDir().mkpath(OnDisk(sCacheLokal)))
        throw EOrbanaError(QStringLiteral("Lokales Cache-Verzeichnis \"%1\" kann nicht angelegt werden.\r\n"
                                          "Unbekannter Fehler\r\n"
                                          "Bitte prüfen Sie, ob Sie ausreichend Rechte am Verzeichnis haben.")
                               .arg(sCacheLokal));
    if (!CheckFolderWritable(sCacheLokal))
        throw EOrbanaError(
            QStringLiteral("Lokales Cache-Verzeichnis \"%1\" kann nicht geschrieben werden.").arg(sCacheLokal));
}

void TMorlanMapKartensatz::CheckFolderCacheServer() const {
    if (bForceOfflineCacheServer)
        return;
    if (sCacheServer.isEmpty())
        throw EOrbanaError(QStringLiteral("Server-Cache-Verzeichnis nicht definiert."));
    if (!QFileInfo(OnDisk(sCacheServer)).isDir())
        throw EOrbanaError(
            QStringLiteral("Server-Cache-Verzeichnis \"%1\" kann nicht gefunden werden.").arg(sCacheServer));
}

void TMorlanMapKartensatz::CheckFolder() const {
    CheckFolderCacheLokal();
    CheckFolderCacheServer();
}

QString TMorlanMapKartensatz::GetCachePathAbsLokal() const { return AbsoluteCacheFolder(sCacheLokal); }

QString TMorlanMapKartensatz::GetCachePathAbsServer() const { return AbsoluteCacheFolder(sCacheServer); }

bool CacheFoldersOverlap(const QString& a, const QString& b) {
    // Through links as the file system resolves them; a folder that does not
    // exist yet is taken as written.
    const auto real = [](const QString& folder) {
        const QString onDisk = OnDisk(folder);
        const QString canonical = QFileInfo(onDisk).canonicalFilePath();
        return QDir::cleanPath(canonical.isEmpty() ? QDir(onDisk).absolutePath() : canonical) + QLatin1Char('/');
    };
    const QString x = real(a), y = real(b);
    const Qt::CaseSensitivity cs = HostPathStyle() == TPathStyle::Windows ? Qt::CaseInsensitive : Qt::CaseSensitive;
    return x.startsWith(y, cs) || y.startsWith(x, cs);
}

void TMorlanMapKartensatz::CheckCacheFoldersDistinct() const {
    if (sCacheLokal.isEmpty() || sCacheServer.isEmpty())
        return;
    if (CacheFoldersOverlap(GetCachePathAbsLokal(), GetCachePathAbsServer()))
        throw EOrbanaError(QStringLiteral("Lokaler Cache und Server-Cache müssen verschiedene Ordner sein; "
                                          "keiner darf im anderen liegen (\"%1\", \"%2\").")
                               .arg(sCacheLokal, sCacheServer));
}
