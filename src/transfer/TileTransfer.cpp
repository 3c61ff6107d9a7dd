#include "transfer/TileTransfer.h"

#include "base/OrbanaError.h"
#include "base/Prozessgruppe.h"
#include "base/Rohdatei.h"
#include "base/SafeFile.h"
#include "base/Teildatei.h"
#include "base/mdlUniversal_Dateisystem.h"
#include "mapsets/Kachelbild.h"
#include "mapsets/mdlKartensatz.h"
#include "transfer/KompositionsArbeiter.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <atomic>
#include <climits>
#include <filesystem>

Q_LOGGING_CATEGORY(lcTransfer, "orbana.transfer", QtWarningMsg)

namespace {

void ForceFolderOf(const QString& file) {
    const QString folder = QFileInfo(file).absolutePath();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        throw EOrbanaError(
            QStringLiteral("Das Verzeichnis \"%1\" konnte nicht angelegt werden.").arg(folder));
}

bool KopiereKachel(const QString& source, const QString& target, bool direkt);

// A part file or temporary folder untouched this long belongs to no living
// run: a tile that takes more than a minute fails.
constexpr int kVerwaistNachSek = 600;

// Removes the temporary folders in `eltern` matching `muster` that runs
// killed before their end left behind; a folder whose run still lives
// keeps its lock.
void StaleTempOrdnerEntfernen(const QDir& eltern, const QString& muster) {
    const QStringList namen = eltern.entryList({muster}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : namen) {
        const QString ordner = eltern.filePath(name);
        const QString sperre = ordner + QStringLiteral("/lauf.lock");
        // A folder without a lock may belong to a run that is just making it.
        if (!QFileInfo::exists(sperre) &&
            QFileInfo(ordner).lastModified().secsTo(QDateTime::currentDateTime()) < kVerwaistNachSek)
            continue;
        QLockFile lock(sperre);
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0))
            continue;
        lock.unlock();
        qCDebug(lcTransfer).noquote() << QStringLiteral("Verwaister temporärer Ordner entfernt: ") + ordner;
        QDir(ordner).removeRecursively();
    }
}

// Removes the part files that killed runs left in `folder`.
void AlteTeileEntfernen(const QString& folder) {
    const QDateTime grenze = QDateTime::currentDateTimeUtc().addSecs(-kVerwaistNachSek);
    const QFileInfoList teile = QDir(folder).entryInfoList({QStringLiteral("*.orbana-part*")},
                                                           QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& teil : teile) {
        if (teil.lastModified().toUTC() < grenze) {
            qCDebug(lcTransfer).noquote()
                << QStringLiteral("Verwaiste Teildatei entfernt: ") + teil.filePath();
            QFile::remove(teil.filePath());
        }
    }
}

// An answer without a single byte: never a tile, but an overlay that sends
// nothing has nothing to lay over.
class ELeereAntwort : public EOrbanaError {
public:
    using EOrbanaError::EOrbanaError;
};

bool IstHttpStatus(std::exception_ptr error, std::initializer_list<int> status) {
    try {
        std::rethrow_exception(error);
    } catch (const ETransferFehler& e) {
        return std::find(status.begin(), status.end(), e.HttpStatus()) != status.end();
    } catch (...) {
    }
    return false;
}

// The tile server has no such tile: the build loops skip it.
bool FehltAufServer(std::exception_ptr error) {
    return IstHttpStatus(error, {404});
}

// The overlay server has nothing to lay over this tile.
bool KeinOverlay(std::exception_ptr error) {
    if (IstHttpStatus(error, {404, 204}))
        return true;
    try {
        std::rethrow_exception(error);
    } catch (const ELeereAntwort&) {
        return true;
    } catch (...) {
    }
    return false;
}

// The names of a tile's temporaries: its last path steps ("12_2144_1385")
// and a hash of the whole path, so tiles composed side by side, even of two
// caches, never share one.
QString TempName(const QString& target) {
    QStringList steps = QDir::fromNativeSeparators(target).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (steps.size() > 3)
        steps = steps.mid(steps.size() - 3);
    if (!steps.isEmpty())
        steps.last() = QFileInfo(steps.last()).completeBaseName();
    return steps.join(QLatin1Char('_')) + QStringLiteral("_%1").arg(qHash(target), 0, 16);
}

// Keeps a tile that is already stored whole, else puts `source` in its
// place: copied beside it first, then renamed, so a full disk never leaves an
// empty tile. Not moved from the temporary folder: made in the tile's own
// folder, the tile takes that folder's group and default ACL. True when
// `source` was stored.
bool StoreUnlessWhole(const QString& source, const QString& target) {
    const QFileInfo existing(target);
    if (existing.isDir())
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden (an "
                                          "dieser Stelle liegt ein Ordner).")
                               .arg(target));
    if (Kachelbild::IstGanzesBild(target))
        return false;
    ForceFolderOf(target);
    if (!KopiereKachel(source, target, false))
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" ist kein ganzes Bild und wurde nicht nach \"%2\" kopiert.")
                               .arg(source, target));
    return true;
}

// The folder of a pattern such as "/srv/cache/*.*".
QString PatternFolder(const QString& pattern) {
    QString folder = pattern;
    if (folder.endsWith(QLatin1String("*.*")))
        folder.chop(3);
    return folder;
}

} // namespace

void TDateiFehler::Add(const QString& path, const QString& reason) {
    if (Anzahl++ == 0)
        Erster = QStringLiteral("\"%1\": %2").arg(path, reason);
}

void TDateiFehler::Dazu(const TDateiFehler& weitere) {
    if (Anzahl == 0)
        Erster = weitere.Erster;
    Anzahl += weitere.Anzahl;
}

// The tiles of the levels of one cache build loop.
struct TTileTransfer::TStufenLauf {
    bool Server = false;
    int Zoom = 0;
    int ZoomBis = 0;
    TMapPosition PosMin, PosMax;
    QString Ordner; // the cache folder, beside which the temporaries go
    std::unique_ptr<TTileWalk> Walk;
    QSet<QString> Aufgeraeumt; // folders of this level already rid of stale part files
    int InFlight = 0;          // tiles started and not yet ended
    std::exception_ptr Fehler; // the first failure ends the loop once nothing is in flight
    TFertig Fertig;
};

TTileTransfer::TTileTransfer(ITransferProgress& progress, const TStatus& status, QObject* parent)
    : QObject(parent), oProgress(progress), oStatus(status) {}

TTileTransfer::~TTileTransfer() {
    while (!mapConvert.empty())
        EndConvert(mapConvert.begin()->first);
}

void TTileTransfer::SetImageMagickInfo(const TImageMagickInfo& info) {
    if (info.Path == oImageMagickInfo.Path && info.ExeFile == oImageMagickInfo.ExeFile &&
        info.Version == oImageMagickInfo.Version)
        return;
    oImageMagickInfo = info;
    oKomposition.reset(); // its programs serve the installation before
}

QString TTileTransfer::TempHalten(const QString& anchor) {
    if (!oTempOrdner) {
        // Beside the cache, on its disk; a folder of this run alone, so a
        // second run (another process, too) never meets these files.
        const QString beside =
            QDir::cleanPath(QDir(anchor).absolutePath()) + QStringLiteral(".orbana-tmp-XXXXXX");
        auto dir = std::make_unique<QTemporaryDir>(beside);
        if (!dir->isValid())
            dir =
                std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orbana-overlay-XXXXXX"));
        if (!dir->isValid())
            throw EOrbanaError(
                QStringLiteral("Für die Overlay-Tiles konnte kein temporärer Ordner angelegt werden, "
                               "weder neben \"%1\" noch in \"%2\" (%3).")
                    .arg(QDir::toNativeSeparators(anchor), QDir::toNativeSeparators(QDir::tempPath()),
                         dir->errorString()));
        // The lock tells later runs that this folder is in use; once its
        // process is gone (even killed), they remove the folder.
        auto lock = std::make_unique<QLockFile>(dir->filePath(QStringLiteral("lauf.lock")));
        lock->setStaleLockTime(0);
        lock->tryLock(0);
        qCDebug(lcTransfer).noquote() << QStringLiteral("Temporärer Ordner: ") + dir->path();
        oTempOrdner = std::move(dir);
        oTempSperre = std::move(lock);
    }
    ++iTempNutzer;
    return oTempOrdner->path();
}

void TTileTransfer::TempFreigeben() {
    if (iTempNutzer > 0 && --iTempNutzer == 0) {
        oTempSperre.reset();
        oTempOrdner.reset(); // removes the folder with whatever is left in it
    }
}

void TTileTransfer::Later(TFertig fertig, std::exception_ptr error) {
    QTimer::singleShot(0, this, [fertig = std::move(fertig), error] { fertig(error); });
}

void TTileTransfer::SetParallel(int n) {
    iParallel = std::clamp(n, 1, kMaxParallel);
}

void TTileTransfer::DownloadFile(const QString& source, const QString& target, TFertig fertig) {
    Versuch(source, target, 0, nullptr, std::move(fertig));
}

void TTileTransfer::Versuch(const QString& source, const QString& target, int versuch,
                            std::shared_ptr<TKachelVerlauf> verlauf, TFertig fertig) {
    std::shared_ptr<TRohAusgabe> file;
    QString partial;
    try {
        if (target.isEmpty())
            throw EOrbanaError(QStringLiteral("Kein Zieldateiname angegeben"));
        if (source.isEmpty())
            throw EOrbanaError(QStringLiteral("Kein Quelldateiname angegeben"));
        // The target changes only when the whole tile has arrived: the tile
        // goes to a file beside it that then replaces it in one step. Its
        // folder is made when the file cannot be, not looked up each time.
        partial = PartName(target);
        file = std::make_shared<TRohAusgabe>();
        if (!file->LegeNeuAn(partial) && (file->Fehlernummer() == ENOENT || file->Fehlernummer() == ENOTDIR)) {
            ForceFolderOf(target); // says which folder cannot be made
            file->LegeNeuAn(partial);
        }
        if (!file->isOpen())
            throw EOrbanaError(QStringLiteral("Die Datei \"%1\" konnte nicht angelegt werden (%2).")
                                   .arg(partial, file->Grund()));
    } catch (...) {
        return Later(std::move(fertig), std::current_exception());
    }
    oHttp.Get(source, *file, [=](std::exception_ptr error) {
        try {
            if (error)
                std::rethrow_exception(error);
            if (!file->Schliessen())
                throw EOrbanaError(QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden (%2).")
                                       .arg(partial, file->Grund()));
            // An empty tile would count as present in every later run.
            if (file->Geschrieben() == 0)
                throw ELeereAntwort(
                    QStringLiteral("Der Server hat für %1 keine Daten geliefert.").arg(source));
            ReplaceBy(partial, target);
            if (verlauf)
                verlauf->Bytes = file->Geschrieben();
        } catch (const ETransferFehler& e) {
            file->close();
            QFile::remove(partial);
            if (!e.Voruebergehend() || versuch >= 3 || oStatus == stCancled)
                return fertig(std::current_exception());
            // 1 s, 2 s, 4 s; the server's own wish up to a minute, and
            // the user learns when it asked for more.
            const int gewuenscht = e.RetryAfterSec();
            const int wait =
                gewuenscht >= 0 ? std::min(gewuenscht, 60) * 1000 : oHttp.Limits().WiederholungMs << versuch;
            QString grund = e.Message();
            if (gewuenscht > 60)
                grund += QStringLiteral(" (der Server bittet um %1 s, gewartet wird 60 s)").arg(gewuenscht);
            qCDebug(lcTransfer).noquote()
                << QStringLiteral("Wiederholung %1 in %2 ms: %3").arg(versuch + 1).arg(wait).arg(grund);
            if (verlauf)
                verlauf->Wiederholt = true;
            // The next try is number versuch + 2 of four, counted from 1.
            oProgress.Wiederholung(versuch + 2, 4, wait, grund);
            auto* timer = new QTimer(this);
            timer->setSingleShot(true);
            mapWarten[timer] = fertig;
            connect(timer, &QTimer::timeout, this, [=] {
                mapWarten.erase(timer);
                timer->deleteLater();
                Versuch(source, target, versuch + 1, verlauf, fertig);
            });
            timer->start(wait);
            return;
        } catch (...) {
            file->close();
            QFile::remove(partial);
            return fertig(std::current_exception());
        }
        qCDebug(lcTransfer).noquote()
            << QStringLiteral("Download: ") + source + QStringLiteral(" --> ") + target;
        fertig(nullptr);
    });
}

void TTileTransfer::RunConvert(const QStringList& arguments, const QString& parameterText,
                               const QString& tile, std::function<void(int)> exitCode, TFertig failed) {
    const size_t kerne = static_cast<size_t>(std::max(1, QThread::idealThreadCount()));
    if (mapConvert.size() >= kerne) {
        lstConvertWarten.emplace_back([=] { StartConvert(arguments, parameterText, tile, exitCode, failed); },
                                      failed);
        return;
    }
    StartConvert(arguments, parameterText, tile, exitCode, failed);
}

void TTileTransfer::EndConvert(QProcess* process) {
    process->disconnect(this);
    for (QTimer* uhr : process->findChildren<QTimer*>())
        uhr->stop();
    if (process->state() != QProcess::NotRunning) {
        BeendeMitKindern(*process);
        process->waitForFinished(5000);
    }
    process->deleteLater();
    mapConvert.erase(process);
}

void TTileTransfer::StartConvert(const QStringList& arguments, const QString& parameterText,
                                 const QString& tile, std::function<void(int)> exitCode, TFertig failed) {
    auto* process = new QProcess(this);
    mapConvert[process] = failed;
    process->setProgram(CombinePath(oImageMagickInfo.Path, oImageMagickInfo.ExeFile));
    process->setArguments(arguments);
    process->setWorkingDirectory(oImageMagickInfo.Path);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    EigeneProzessgruppe(*process);
    const auto done = [this, process] {
        EndConvert(process);
        // The next waiting conversion takes the free core.
        if (!lstConvertWarten.empty()) {
            auto next = std::move(lstConvertWarten.front().first);
            lstConvertWarten.erase(lstConvertWarten.begin());
            next();
        }
    };
    connect(process, &QProcess::errorOccurred, this, [=](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // a crash also ends in finished()
        const QString message = QStringLiteral("Das Programm \"%1\" konnte nicht gestartet werden (%2).")
                                    .arg(process->program(), process->errorString());
        done();
        failed(std::make_exception_ptr(EOrbanaError(message)));
    });
    connect(process, &QProcess::finished, this, [=](int code, QProcess::ExitStatus status) {
        done();
        const int result = status == QProcess::NormalExit ? code : -1;
        qCDebug(lcTransfer).noquote() << QStringLiteral("Convert : convert.exe ") + parameterText +
                                             QStringLiteral(" --> ") + QString::number(result);
        exitCode(result);
    });
    // A conversion that hangs must not hold the run.
    auto* uhr = new QTimer(process);
    uhr->setSingleShot(true);
    connect(uhr, &QTimer::timeout, this, [=] {
        if (!mapConvert.count(process))
            return;
        done();
        qCDebug(lcTransfer).noquote()
            << QStringLiteral("Convert : convert.exe ") + parameterText +
                   QStringLiteral(" --> nach %1 ms beendet").arg(iKonvertierungLimitMs);
        failed(std::make_exception_ptr(EOrbanaError(
            QStringLiteral("Die Konvertierung der Overlay-Daten für Tile %1 hat länger als %2 gedauert "
                           "und wurde abgebrochen.")
                .arg(tile, DauerText(iKonvertierungLimitMs / 1000.0)))));
    });
    uhr->start(iKonvertierungLimitMs);
    process->start();
}

void TTileTransfer::Komponieren(const QString& unten, const QString& oben, const QString& ziel,
                                const QString& tile, TFertig fertig) {
    const QString parameterText = QStringLiteral("\"%1\"  \"%2\" -layers flatten \"%3\"").arg(unten, oben, ziel);
    const auto mitConvert = [=] {
        const QStringList arguments{unten, oben, QStringLiteral("-layers"), QStringLiteral("flatten"), ziel};
        RunConvert(
            arguments, parameterText, tile,
            [=](int exitCode) {
                fertig(exitCode == 0 ? nullptr
                                     : std::make_exception_ptr(EOrbanaError(
                                           QStringLiteral("Fehler bei der Konvertierung der Overlay-Daten für Tile ") +
                                           tile)));
            },
            fertig);
    };
    if (!oKomposition)
        oKomposition = std::make_unique<TKompositionsArbeiter>(oImageMagickInfo);
    oKomposition->Komponieren(
        unten, oben, ziel, tile, iKonvertierungLimitMs,
        [=](std::exception_ptr fehler) {
            qCDebug(lcTransfer).noquote() << QStringLiteral("Convert : convert.exe ") + parameterText +
                                                 QStringLiteral(" --> ") +
                                                 (fehler ? QStringLiteral("-1") : QStringLiteral("0"));
            fertig(fehler);
        },
        mitConvert);
}

void TTileTransfer::DownloadTile(const QString& base, const QString& overlay, const QString& target,
                                 TFertig fertig) {
    DownloadTileMarked(base, overlay, target, nullptr, std::move(fertig));
}

void TTileTransfer::DownloadTileMarked(const QString& base, const QString& overlay, const QString& target,
                                       std::shared_ptr<TKachelVerlauf> verlauf, TFertig fertig) {
    if (overlay.isEmpty())
        return Versuch(base, target, 0, verlauf, std::move(fertig));
    try {
        if (target.isEmpty())
            throw EOrbanaError(QStringLiteral("Kein Zieldateiname angegeben"));
        ForceFolderOf(target);
    } catch (...) {
        return Later(std::move(fertig), std::current_exception());
    }

    // The run's own folder, the tile's own names: neither a second run nor
    // a tile composed beside this one can swap its images.
    QString folder;
    try {
        folder = TempHalten(oStufenLauf ? oStufenLauf->Ordner : QFileInfo(target).absolutePath());
    } catch (...) {
        return Later(std::move(fertig), std::current_exception());
    }
    const QString name = TempName(target);
    const QString tmpBase = CombinePath(folder, name + QStringLiteral("_base.png"));
    const QString tmpOverlay = CombinePath(folder, name + QStringLiteral("_overlay.png"));
    const QString tmpFinal = CombinePath(folder, name + QStringLiteral("_final.png"));
    // However the tile ends, its temporaries go with it.
    auto offen = std::make_shared<bool>(true);
    const TFertig ende = [=](std::exception_ptr error) {
        if (!*offen)
            return;
        *offen = false;
        for (const QString& f : {tmpBase, tmpOverlay, tmpFinal})
            QFile::remove(f);
        TempFreigeben();
        fertig(error);
    };

    // The base tile is the lower layer, the overlay the upper one.
    const auto compose = [=](std::exception_ptr error) {
        if (error && !KeinOverlay(error))
            return ende(error);
        if (error) {
            // Nothing to lay over: the base tile is the tile.
            qCDebug(lcTransfer).noquote() << QStringLiteral("Kein Overlay für ") + base;
            try {
                const bool behalten = !StoreUnlessWhole(tmpBase, target);
                if (verlauf) {
                    verlauf->OhneOverlay = true;
                    verlauf->Behalten = behalten;
                }
            } catch (...) {
                return ende(std::current_exception());
            }
            return ende(nullptr);
        }
        if (verlauf)
            verlauf->Bytes = -1; // the composed tile's size is its own
        Komponieren(tmpBase, tmpOverlay, tmpFinal, base, [=](std::exception_ptr fehler) {
            if (fehler)
                return ende(fehler);
            try {
                if (!Kachelbild::IstGanzesBild(tmpFinal))
                    throw EOrbanaError(QStringLiteral("Fehler bei der Konvertierung der Overlay-Daten für Tile ") +
                                       base);
                // An existing tile is kept and the new composition dropped; one
                // that is no whole image counts as missing.
                const bool behalten = !StoreUnlessWhole(tmpFinal, target);
                if (verlauf)
                    verlauf->Behalten = behalten;
            } catch (...) {
                return ende(std::current_exception());
            }
            ende(nullptr);
        });
    };
    Versuch(base, tmpBase, 0, verlauf, [=](std::exception_ptr error) {
        if (error)
            return ende(error);
        Versuch(overlay, tmpOverlay, 0, verlauf, compose);
    });
}

void TTileTransfer::Abort() {
    oHttp.Abort();
    oDateien.Abbrechen();
    // Clearing and copying end at their next entry; one whose file call hangs
    // is left to itself after a while, so the cancel always ends the run.
    if (oOrdnerFertig)
        QTimer::singleShot(kOrdnerAbbruchFristMs, this, [this, lauf = iOrdnerLauf] {
            if (lauf != iOrdnerLauf || !oOrdnerFertig)
                return;
            oDateien.Verwerfen();
            // A file call that hangs did not let the work see the cancel.
            OrdnerEnde(lauf, std::make_exception_ptr(EBenutzerabbruch()));
        });
    // Retries waiting for their time end now.
    const auto warten = std::move(mapWarten);
    mapWarten.clear();
    for (const auto& [timer, fertig] : warten) {
        timer->stop();
        timer->deleteLater();
        fertig(std::make_exception_ptr(EBenutzerabbruch()));
    }
    if (oKomposition)
        oKomposition->Abbrechen();
    // A hanging conversion must not hold the program; waiting ones never start.
    const auto wartend = std::move(lstConvertWarten);
    lstConvertWarten.clear();
    for (const auto& [start, failed] : wartend)
        failed(std::make_exception_ptr(EBenutzerabbruch()));
    const auto laufend = std::move(mapConvert);
    mapConvert.clear();
    for (const auto& [process, failed] : laufend) {
        EndConvert(process);
        failed(std::make_exception_ptr(EBenutzerabbruch()));
    }
}

// What a clearing or copying run through one folder tree did.
struct TOrdnerErgebnis {
    TDateiFehler Fehler;
    std::uint64_t Kopiert = 0;
    bool Abgebrochen = false;
    QString Verweigert; // why it did not begin
};

namespace {
// Hands every entry below `dir` to `tun`; false when a cancel ended the walk.
bool JederEintrag(const QDir& dir, const TDateiArbeiter::TAbbruch& abbruch,
                  const std::function<void(const QString&, const QFileInfo&)>& tun) {
    QDirIterator it(dir.absolutePath(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    for (;;) {
        TDateiArbeiter::Zugriff();
        if (!it.hasNext())
            return true;
        if (abbruch)
            return false;
        const QString path = it.next();
        tun(path, it.fileInfo());
    }
}

// Empties `dir`: files and links first, then the folders from the deepest up.
// A cancel ends it between two entries; what was removed stays removed. The
// type of each entry comes from its folder: no file is looked at before it
// goes.
TOrdnerErgebnis Leeren(const QDir& dir, const TDateiArbeiter::TAbbruch& abbruch) {
    namespace fs = std::filesystem;
    TOrdnerErgebnis e;
    TDateiArbeiter::Zugriff();
    if (!dir.exists())
        return e;
    const auto name = [](const fs::path& p) {
#ifdef Q_OS_WIN
        return QDir::fromNativeSeparators(QString::fromStdWString(p.wstring()));
#else
        return QFile::decodeName(p.native().c_str());
#endif
    };
    std::vector<fs::path> ordner;
    std::error_code ec;
    fs::recursive_directory_iterator it(ToFsPath(dir.absolutePath()), fs::directory_options::skip_permission_denied,
                                        ec);
    for (const fs::recursive_directory_iterator ende; !ec && it != ende; it.increment(ec)) {
        TDateiArbeiter::Zugriff();
        if (abbruch) {
            e.Abgebrochen = true;
            return e;
        }
        const fs::directory_entry& eintrag = *it;
        std::error_code typ;
        if (!eintrag.is_symlink(typ) && eintrag.is_directory(typ)) {
            ordner.push_back(eintrag.path());
            continue;
        }
        std::error_code weg;
        fs::remove(eintrag.path(), weg);
        if (weg)
            e.Fehler.Add(name(eintrag.path()), SystemErrorReason(weg));
    }
    if (ec)
        e.Fehler.Add(dir.absolutePath(), SystemErrorReason(ec));
    for (auto o = ordner.rbegin(); o != ordner.rend(); ++o) {
        // Walked top down: backwards, each folder comes after everything in it.
        TDateiArbeiter::Zugriff();
        std::error_code weg;
        fs::remove(*o, weg);
        if (weg)
            e.Fehler.Add(name(*o), SystemErrorReason(weg));
    }
    return e;
}

// Copies one tile, read whole once and checked on the way; false when it is
// no whole picture and stays behind. Into a folder this copy made the tile
// goes straight to its place; elsewhere beside it first, replacing what is
// there in one step.
bool KopiereKachel(const QString& source, const QString& target, bool direkt) {
    static thread_local std::vector<char> puffer(64 * 1024);
    const auto fail = [&](const QString& reason) {
        throw EOrbanaError(QStringLiteral("Die Datei \"%1\" konnte nicht nach \"%2\" kopiert werden (%3).")
                               .arg(source, target, reason));
    };
    TRohdatei in;
    if (!in.OeffneLesen(source))
        fail(in.Grund());
    qint64 laenge = 0;
    for (;;) {
        if (laenge == qint64(puffer.size())) {
            if (laenge > Kachelbild::kHoechstens)
                return false;
            puffer.resize(puffer.size() * 2);
        }
        const qint64 n = in.Lies(puffer.data() + laenge, qint64(puffer.size()) - laenge);
        if (n < 0)
            fail(in.Grund());
        if (n == 0)
            break;
        laenge += n;
    }
    if (!Kachelbild::IstGanzesBild(QByteArray::fromRawData(puffer.data(), qsizetype(laenge))))
        return false;
    TRohdatei out;
    QString teil = target;
    if (!direkt || (!out.LegeNeuAn(teil) && out.Fehlernummer() == EEXIST)) {
        direkt = false;
        teil = PartName(target);
        out.LegeNeuAn(teil);
    }
    if (!out.Offen())
        fail(out.Grund());
    if (!out.Schreibe(puffer.data(), laenge) || !out.Schliessen()) {
        const QString grund = out.Grund();
        QFile::remove(teil);
        fail(grund);
    }
    if (!direkt) {
        try {
            ReplaceBy(teil, target);
        } catch (...) {
            QFile::remove(teil);
            throw;
        }
    }
    return true;
}

// Copies the tiles of `von` into `nach`.
TOrdnerErgebnis Kopieren(const QDir& von, const QString& nach, const TDateiArbeiter::TAbbruch& abbruch) {
    TOrdnerErgebnis e;
    TDateiArbeiter::Zugriff();
    // The folders this copy makes: nothing else can be in them yet.
    QSet<QString> neu;
    if (!QFileInfo::exists(nach))
        neu.insert(QDir::cleanPath(nach));
    if (!QDir().mkpath(nach))
        e.Fehler.Add(nach, QStringLiteral("der Ordner konnte nicht angelegt werden"));
    TDateiArbeiter::Zugriff();
    if (!von.exists())
        return e;
    // Onto itself, or into itself, a copy would overwrite or grow its source.
    if (CacheFoldersOverlap(von.absolutePath(), nach)) {
        e.Verweigert =
            QStringLiteral("Die Dateien aus \"%1\" können nicht nach \"%2\" kopiert werden: das Ziel liegt "
                           "in der Quelle, die Quelle im Ziel, oder beide sind derselbe Ordner.")
                .arg(QDir::toNativeSeparators(von.absolutePath()), QDir::toNativeSeparators(nach));
        e.Fehler = TDateiFehler();
        return e;
    }
    AlteTeileEntfernen(nach);
    e.Abgebrochen = !JederEintrag(von, abbruch, [&](const QString& path, const QFileInfo& info) {
        const QString destination = CombinePath(nach, von.relativeFilePath(path));
        if (info.isDir()) {
            const bool fehlt = !QFileInfo::exists(destination);
            if (!QDir().mkpath(destination))
                e.Fehler.Add(destination, QStringLiteral("der Ordner konnte nicht angelegt werden"));
            else if (fehlt)
                neu.insert(QDir::cleanPath(destination));
            else
                AlteTeileEntfernen(destination);
            return;
        }
        // Part files of a run in progress or killed, empty or cut-off files
        // and foreign files are no tiles: the copy leaves them.
        bool kopiert = false;
        if (!info.fileName().contains(QLatin1String(".orbana-part"))) {
            try {
                kopiert = KopiereKachel(path, destination, neu.contains(QFileInfo(destination).path()));
            } catch (const EOrbanaError& fehler) {
                e.Fehler.Add(path, fehler.Message());
                return;
            }
        }
        if (kopiert)
            ++e.Kopiert;
        else
            qCDebug(lcTransfer).noquote() << QStringLiteral("Kein Tile, nicht kopiert: ") + path;
    });
    return e;
}
} // namespace

bool TTileTransfer::DeleteFiles(const QString& pattern, TFertig fertig) {
    qCDebug(lcTransfer).noquote() << QStringLiteral("DeleteFiles: ") + pattern;
    const QString root = PatternFolder(pattern);
    // A cache folder set to a drive's root would empty the whole drive.
    if (root.isEmpty() || QDir(root).isRoot())
        return false;
    OrdnerLauf([dir = QDir(root)](const TDateiArbeiter::TAbbruch& abbruch) { return Leeren(dir, abbruch); },
               std::move(fertig));
    return true;
}

bool TTileTransfer::CopyFiles(const QString& source, const QString& target, TFertig fertig) {
    qCDebug(lcTransfer).noquote() << QStringLiteral("CopyFiles: ") + source + QStringLiteral(" --> ") +
                                         target;
    const QString root = PatternFolder(source);
    if (root.isEmpty())
        return false;
    OrdnerLauf([von = QDir(root),
                target](const TDateiArbeiter::TAbbruch& abbruch) { return Kopieren(von, target, abbruch); },
               std::move(fertig));
    return true;
}

// The folder work runs on the worker; a stalled share holds no window.
void TTileTransfer::OrdnerLauf(std::function<TOrdnerErgebnis(const TDateiArbeiter::TAbbruch&)> arbeit,
                               TFertig fertig) {
    if (oStatus == stCancled)
        return Later(std::move(fertig), std::make_exception_ptr(EBenutzerabbruch()));
    oOrdnerFertig = std::move(fertig);
    const int lauf = ++iOrdnerLauf;
    oDateien.Los<TOrdnerErgebnis>(
        std::move(arbeit), [this, lauf](TOrdnerErgebnis e) { OrdnerEnde(lauf, nullptr, &e); },
        [this, lauf](std::exception_ptr fehler) { OrdnerEnde(lauf, fehler); });
}

void TTileTransfer::OrdnerEnde(int lauf, std::exception_ptr fehler, const TOrdnerErgebnis* e) {
    if (lauf != iOrdnerLauf || !oOrdnerFertig)
        return;
    const TFertig fertig = std::move(oOrdnerFertig);
    oOrdnerFertig = nullptr;
    if (!e)
        return fertig(fehler);
    oFehler.Dazu(e->Fehler);
    iKopiert += e->Kopiert;
    if (!e->Verweigert.isEmpty())
        return fertig(std::make_exception_ptr(EOrbanaError(e->Verweigert)));
    // The folders emptied so far stay, nothing half copied does.
    if (e->Abgebrochen || oStatus == stCancled)
        return fertig(std::make_exception_ptr(EBenutzerabbruch()));
    fertig(nullptr);
}

void TTileTransfer::BuildCache(bool server, int zoomFrom, int zoomTo, const TMapPosition& posMin,
                               const TMapPosition& posMax, TFertig fertig) {
    if (zoomFrom > zoomTo)
        return Later(std::move(fertig));
    oStufenLauf = std::make_unique<TStufenLauf>();
    TStufenLauf& lauf = *oStufenLauf;
    lauf.Server = server;
    lauf.Zoom = zoomFrom - 1; // NextTile opens the first level
    lauf.ZoomBis = zoomTo;
    lauf.PosMin = posMin;
    lauf.PosMax = posMax;
    lauf.Ordner = server ? oKartensatz->GetCachePathAbsServer() : oKartensatz->GetCachePathAbsLokal();
    // Beside the cache, and where a run goes when nothing can be made there.
    const QFileInfo anker(QDir::cleanPath(QDir(lauf.Ordner).absolutePath()));
    StaleTempOrdnerEntfernen(QDir(anker.path()), anker.fileName() + QStringLiteral(".orbana-tmp-*"));
    StaleTempOrdnerEntfernen(QDir(QDir::tempPath()), QStringLiteral("orbana-overlay-*"));
    lauf.Fertig = std::move(fertig);
    ++iTempNutzer; // one temporary folder for all overlay tiles of the loop
    oProgress.Tiles(iTilesFertig, iTilesGesamt);
    SchedulePump();
}

// Tile ends come one by one from the loop; the next tiles start from there.
void TTileTransfer::SchedulePump() {
    if (bPumpGeplant)
        return;
    bPumpGeplant = true;
    QTimer::singleShot(0, this, [this] {
        bPumpGeplant = false;
        if (oStufenLauf)
            NextTile();
    });
}

// Keeps up to Parallel() tiles of the current level in flight; a level is
// closed only when all of its tiles have ended, so the levels stay in order.
void TTileTransfer::NextTile() {
    TStufenLauf& lauf = *oStufenLauf;
    const auto end = [this](std::exception_ptr error) {
        const TFertig fertig = std::move(oStufenLauf->Fertig);
        oStufenLauf.reset();
        TempFreigeben();
        fertig(error);
    };
    if (lauf.Fehler) {
        if (lauf.InFlight == 0)
            end(lauf.Fehler);
        return;
    }
    QElapsedTimer slice;
    slice.start();
    while (lauf.InFlight < iParallel) {
        TDateinamenMapTile tile;
        if (!lauf.Walk || !lauf.Walk->Next(tile)) {
            if (lauf.InFlight > 0)
                return; // the level's last tiles are still on their way
            if (lauf.Walk)
                oProgress.StepProgressGesamt(1);
            lauf.Walk.reset();
            if (++lauf.Zoom > lauf.ZoomBis)
                return end(nullptr);
            oProgress.StepProgressGesamt(
                lauf.Server ? QStringLiteral("Erstelle Server-Cache für Zoom-Level %1 ...").arg(lauf.Zoom)
                            : QStringLiteral("Erstelle lokalen Cache für Zoom-Level %1..").arg(lauf.Zoom),
                0);
            // One tile at a time: a level may hold more tiles than memory could.
            try {
                lauf.Walk = std::make_unique<TTileWalk>(*oKartensatz, lauf.PosMin, lauf.PosMax, lauf.Zoom);
                lauf.Aufgeraeumt.clear();
            } catch (...) {
                return end(std::current_exception());
            }
            oProgress.InitProgressTeil(
                QString(), static_cast<int>(std::min<std::uint64_t>(lauf.Walk->Count(), INT_MAX)));
            oProgress.Stufe(lauf.Zoom, lauf.Walk->Count());
            continue;
        }
        // A cancel that came with the last tile is noticed before the next one.
        if (oStatus == stCancled) {
            lauf.Fehler = std::make_exception_ptr(EBenutzerabbruch());
            if (lauf.InFlight == 0)
                end(lauf.Fehler);
            return;
        }
        const QString target = lauf.Server ? tile.DateiServer : tile.DateiLokal;
        // Once per folder, not per tile: the tiles of a column share one.
        const QString tileOrdner = QFileInfo(target).path();
        if (!lauf.Aufgeraeumt.contains(tileOrdner)) {
            lauf.Aufgeraeumt.insert(tileOrdner);
            AlteTeileEntfernen(tileOrdner);
        }
        if (bUeberspringen && Kachelbild::IstGanzesBild(target)) {
            ++iUebersprungen;
            oProgress.StepProgressTeil(1);
            oProgress.Tiles(++iTilesFertig, iTilesGesamt);
            // Skipping a large stored area must not freeze the window.
            if (slice.elapsed() >= 20)
                return SchedulePump();
            continue;
        }
        oProgress.StepProgressTeil(QStringLiteral("Lade Datei %1 ...").arg(tile.DateiInternet), 0);
        ++lauf.InFlight;
        auto verlauf = std::make_shared<TKachelVerlauf>();
        const bool mitOverlay = !tile.DateiOverlay.isEmpty();
        DownloadTileMarked(
            tile.DateiInternet, tile.DateiOverlay, target, verlauf,
            [this, verlauf, mitOverlay, target, url = tile.DateiInternet](std::exception_ptr error) {
                TStufenLauf& l = *oStufenLauf;
                --l.InFlight;
                if (verlauf->Wiederholt)
                    ++iWiederholt;
                // A tile the server does not have is skipped: a
                // sparse server must not end the run.
                const bool fehlt = error && FehltAufServer(error);
                if (fehlt) {
                    qCDebug(lcTransfer).noquote() << QStringLiteral("Fehlt auf dem Server: ") + url;
                    error = nullptr;
                }
                if (!error && oStatus == stCancled)
                    error = std::make_exception_ptr(EBenutzerabbruch());
                if (error) {
                    if (!l.Fehler) {
                        l.Fehler = error;
                        // The others need not finish: the run is over.
                        if (l.InFlight > 0)
                            QTimer::singleShot(0, this, &TTileTransfer::Abort);
                    }
                } else {
                    if (fehlt)
                        ++iFehlend;
                    else if (verlauf->Behalten)
                        ++iUebersprungen;
                    else {
                        ++iGeladen;
                        iGeladenBytes += verlauf->Bytes >= 0 ? verlauf->Bytes : QFileInfo(target).size();
                    }
                    if (!fehlt && mitOverlay)
                        ++(verlauf->OhneOverlay ? iOhneOverlay : iMitOverlay);
                    oProgress.StepProgressTeil(1);
                    oProgress.Tiles(++iTilesFertig, iTilesGesamt);
                }
                SchedulePump();
            });
    }
}

void TTileTransfer::BuildCacheServer(int zoomFrom, int zoomTo, const TMapPosition& posMin,
                                     const TMapPosition& posMax, TFertig fertig) {
    BuildCache(true, zoomFrom, zoomTo, posMin, posMax, std::move(fertig));
}

void TTileTransfer::BuildCacheLokal(int zoomFrom, int zoomTo, const TMapPosition& posMin,
                                    const TMapPosition& posMax, TFertig fertig) {
    BuildCache(false, zoomFrom, zoomTo, posMin, posMax, std::move(fertig));
}
