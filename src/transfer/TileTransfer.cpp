#include "transfer/TileTransfer.h"

#include "base/mdlUniversal_Dateisystem.h"
#include "base/OrbanaError.h"
#include "base/SafeFile.h"
#include "mapsets/mdlKartensatz.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <filesystem>
#include <algorithm>
#include <climits>

Q_LOGGING_CATEGORY(lcTransfer, "orbana.transfer", QtWarningMsg)

namespace {

// Clearing or copying a big cache takes a while: the progress window stays
// alive, as it does under the platform's own file operation.
class TKeepAlive {
public:
    void Tick() {
        if (!clock.isValid() || clock.elapsed() >= 50) {
            QCoreApplication::processEvents();
            clock.start();
        }
    }

private:
    QElapsedTimer clock;
};

void ForceFolderOf(const QString& file) {
    const QString folder = QFileInfo(file).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        throw EOrbanaError(QStringLiteral("Das Verzeichnis \"%1\" konnte nicht angelegt werden.").arg(folder));
}

std::filesystem::path ToFsPath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(path.toStdString());
#endif
}

// Replaces `target` by `partial` in one step.
void ReplaceBy(const QString& partial, const QString& target) {
    std::error_code ec;
    std::filesystem::rename(ToFsPath(partial), ToFsPath(target), ec);
    if (ec)
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden (%2).")
                               .arg(target, SystemErrorReason(ec)));
}

// Copies a file to "<target>.orbana-part" and only then puts it in the
// target's place: the old target stays whole until its replacement is.
void CopyBeside(const QString& source, const QString& target) {
    const QString partial = target + QStringLiteral(".orbana-part");
    QFile in(source);
    QFile out(partial);
    const auto fail = [&](const QString& reason) {
        out.close();
        QFile::remove(partial);
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" konnte nicht nach \"%2\" kopiert werden (%3).")
                               .arg(source, target, reason));
    };
    if (!in.open(QIODevice::ReadOnly))
        fail(FileErrorReason(in));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(FileErrorReason(out));
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            fail(FileErrorReason(in));
        if (n == 0)
            break;
        if (out.write(buffer, n) != n)
            fail(FileErrorReason(out));
    }
    if (!out.flush())
        fail(FileErrorReason(out));
    out.close();
    try {
        ReplaceBy(partial, target);
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
}

// The folder of a pattern such as "/srv/cache/*.*".
QString PatternFolder(const QString& pattern) {
    QString folder = pattern;
    if (folder.endsWith(QLatin1String("*.*")))
        folder.chop(3);
    return folder;
}

} // namespace

TTileTransfer::TTileTransfer(ITransferProgress& progress, const TStatus& status)
    : oProgress(progress), oStatus(status) {
    // A cancel click aborts the transfer in progress; the loop runs meanwhile
    // so the click is seen.
    oHttp.SetAbortCheck([this] {
        QCoreApplication::processEvents();
        return oStatus == stCancled;
    });
}

void TTileTransfer::DownloadFile(const QString& source, const QString& target) {
    if (target.isEmpty())
        throw EOrbanaError(QStringLiteral("Kein Zieldateiname angegeben"));
    if (source.isEmpty())
        throw EOrbanaError(QStringLiteral("Kein Quelldateiname angegeben"));
    ForceFolderOf(target);

    // The target changes only when the whole tile has arrived: the tile goes
    // to a file beside it that then replaces it in one step.
    const QString partial = target + QStringLiteral(".orbana-part");
    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" konnte nicht angelegt werden (%2).")
                               .arg(partial, FileErrorReason(file)));
    try {
        oHttp.Get(source, file);
        if (!file.flush())
            throw EOrbanaError(QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden (%2).")
                                   .arg(partial, FileErrorReason(file)));
        // An empty tile would count as present in every later run.
        if (file.size() == 0)
            throw EOrbanaError(QStringLiteral("Der Server hat für %1 keine Daten geliefert.").arg(source));
        file.close();
        ReplaceBy(partial, target);
    } catch (...) {
        file.close();
        QFile::remove(partial);
        throw;
    }
    qCDebug(lcTransfer).noquote() << QStringLiteral("Download: ") + source + QStringLiteral(" --> ") + target;
}

int TTileTransfer::RunConvert(const QStringList& arguments, const QString& parameterText) {
    QProcess process;
    process.setProgram(CombinePath(oImageMagickInfo.Path, oImageMagickInfo.ExeFile));
    process.setArguments(arguments);
    process.setWorkingDirectory(oImageMagickInfo.Path);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1))
        throw EOrbanaError(QStringLiteral("Das Programm \"%1\" konnte nicht gestartet werden (%2).")
                               .arg(process.program(), process.errorString()));
    // Keep the progress window alive while ImageMagick works.
    while (!process.waitForFinished(50)) {
        QCoreApplication::processEvents();
        if (oStatus == stCancled) {
            // A hanging conversion must not hold the program.
            process.kill();
            process.waitForFinished(-1);
            throw EBenutzerabbruch();
        }
    }
    const int exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    qCDebug(lcTransfer).noquote() << QStringLiteral("Convert : convert.exe ") + parameterText +
                                         QStringLiteral(" --> ") + QString::number(exitCode);
    return exitCode;
}

void TTileTransfer::DownloadTile(const QString& base, const QString& overlay, const QString& target) {
    if (target.isEmpty())
        throw EOrbanaError(QStringLiteral("Kein Zieldateiname angegeben"));
    ForceFolderOf(target);
    if (overlay.isEmpty()) {
        DownloadFile(base, target);
        return;
    }
    // Our own fixed names: no case-blind search of the program folder per tile.
    const QString appDir = GetAppDir();
    const QString tmpBase = CombinePath(appDir, QStringLiteral("tmp_base.png"));
    const QString tmpOverlay = CombinePath(appDir, QStringLiteral("tmp_overlay.png"));
    const QString tmpFinal = CombinePath(appDir, QStringLiteral("tmp_final.png"));
    const auto deleteTempFiles = [&] {
        for (const QString& f : {tmpBase, tmpOverlay, tmpFinal})
            QFile::remove(f);
    };
    deleteTempFiles();
    DownloadFile(base, tmpBase);
    DownloadFile(overlay, tmpOverlay);

    // The base tile is the lower layer, the overlay the upper one.
    const QString parameterText =
        QStringLiteral("\"%1\"  \"%2\" -layers flatten \"%3\"").arg(tmpBase, tmpOverlay, tmpFinal);
    const int exitCode =
        RunConvert({tmpBase, tmpOverlay, QStringLiteral("-layers"), QStringLiteral("flatten"), tmpFinal}, parameterText);
    // The temporary files stay after a failure until the next composition.
    if (exitCode != 0 || QFileInfo(tmpFinal).size() == 0)
        throw EOrbanaError(QStringLiteral("Fehler bei der Konvertierung der Overlay-Daten für Tile ") + base);

    // An existing tile is kept and the new composition dropped; an empty
    // one counts as missing. Stored beside the tile, then renamed, so a full
    // disk never leaves an empty tile.
    const QFileInfo existing(target);
    if (existing.isDir())
        throw EOrbanaError(
            QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden (an dieser Stelle liegt ein Ordner).")
                .arg(target));
    if (!existing.exists() || existing.size() == 0) {
        ForceFolderOf(target);
        CopyBeside(tmpFinal, target);
    }
    deleteTempFiles();
}

void TDateiFehler::Add(const QString& path, const QString& reason) {
    if (Anzahl++ == 0)
        Erster = QStringLiteral("\"%1\": %2").arg(path, reason);
}

bool TTileTransfer::DeleteFiles(const QString& pattern) {
    qCDebug(lcTransfer).noquote() << QStringLiteral("DeleteFiles: ") + pattern;
    const QString root = PatternFolder(pattern);
    const QDir dir(root);
    // A cache folder set to a drive's root would empty the whole drive.
    if (root.isEmpty() || !dir.exists() || dir.isRoot())
        return false;
    // Files first, one by one, then the emptied folders from the deepest up.
    const int before = oFehler.Anzahl;
    TKeepAlive alive;
    QStringList folders;
    QDirIterator it(dir.absolutePath(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink()) {
            folders << path;
        } else {
            QFile file(path);
            if (!file.remove())
                oFehler.Add(path, FileErrorReason(file));
        }
        alive.Tick();
    }
    std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& folder : folders) {
        std::error_code ec;
        std::filesystem::remove(ToFsPath(folder), ec);
        if (ec)
            oFehler.Add(folder, SystemErrorReason(ec));
    }
    return oFehler.Anzahl == before;
}

bool TTileTransfer::CopyFiles(const QString& source, const QString& target) {
    qCDebug(lcTransfer).noquote() << QStringLiteral("CopyFiles: ") + source + QStringLiteral(" --> ") + target;
    const QDir from(PatternFolder(source));
    if (!from.exists())
        return false;
    // Onto itself, or into itself, a copy would overwrite or grow its source.
    if (CacheFoldersOverlap(from.absolutePath(), target)) {
        qCDebug(lcTransfer).noquote() << QStringLiteral("CopyFiles: Quelle und Ziel überschneiden sich, nichts kopiert");
        return true;
    }
    const int before = oFehler.Anzahl;
    if (!QDir().mkpath(target))
        oFehler.Add(target, QStringLiteral("der Ordner konnte nicht angelegt werden"));
    TKeepAlive alive;
    QDirIterator it(from.absolutePath(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString destination = CombinePath(target, from.relativeFilePath(path));
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(destination))
                oFehler.Add(destination, QStringLiteral("der Ordner konnte nicht angelegt werden"));
        } else {
            try {
                CopyBeside(path, destination);
            } catch (const EOrbanaError& e) {
                oFehler.Add(path, e.Message());
            }
        }
        alive.Tick();
    }
    return oFehler.Anzahl == before;
}

void TTileTransfer::BuildCache(bool server, int zoomFrom, int zoomTo, const TMapPosition& posMin,
                               const TMapPosition& posMax) {
    for (int z = zoomFrom; z <= zoomTo; ++z) {
        oProgress.StepProgressGesamt(server ? QStringLiteral("Erstelle Server-Cache für Zoom-Level %1 ...").arg(z)
                                            : QStringLiteral("Erstelle lokalen Cache für Zoom-Level %1..").arg(z),
                                     0);
        // One tile at a time: a level may hold more tiles than memory could.
        TTileWalk walk(*oKartensatz, posMin, posMax, z);
        oProgress.InitProgressTeil(QString(), static_cast<int>(std::min<std::uint64_t>(walk.Count(), INT_MAX)));
        TDateinamenMapTile tile;
        while (walk.Next(tile)) {
            oProgress.StepProgressTeil(QStringLiteral("Lade Datei %1 ...").arg(tile.DateiInternet), 0);
            DownloadTile(tile.DateiInternet, tile.DateiOverlay, server ? tile.DateiServer : tile.DateiLokal);
            if (oStatus == stCancled)
                throw EBenutzerabbruch();
            QCoreApplication::processEvents();
            oProgress.StepProgressTeil(1);
        }
        oProgress.StepProgressGesamt(1);
    }
}

void TTileTransfer::BuildCacheServer(int zoomFrom, int zoomTo, const TMapPosition& posMin,
                                     const TMapPosition& posMax) {
    BuildCache(true, zoomFrom, zoomTo, posMin, posMax);
}

void TTileTransfer::BuildCacheLokal(int zoomFrom, int zoomTo, const TMapPosition& posMin,
                                    const TMapPosition& posMax) {
    BuildCache(false, zoomFrom, zoomTo, posMin, posMax);
}
