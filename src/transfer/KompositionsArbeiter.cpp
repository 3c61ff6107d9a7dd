#include "transfer/KompositionsArbeiter.h"

#include "base/OrbanaError.h"
#include "base/Prozessgruppe.h"
#include "base/mdlUniversal_Dateisystem.h"
#include "transfer/KachelKomposition.h"
#include "transfer/TileTransfer.h"
#include "transfer/TransferProgress.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <algorithm>

namespace {

QString& ProgrammVorgabe() {
    static QString pfad;
    return pfad;
}

QByteArray Zeile(const QJsonDocument& d) { return d.toJson(QJsonDocument::Compact) + '\n'; }

} // namespace

QString KompositionsProgramm() {
    QString pfad = ProgrammVorgabe();
    if (pfad.isEmpty()) {
#ifdef Q_OS_WIN
        const QLatin1String name("orbana-komposition.exe");
#else
        const QLatin1String name("orbana-komposition");
#endif
        pfad = CombinePath(QCoreApplication::applicationDirPath(), name);
    }
    const QFileInfo info(pfad);
    return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
}

void SetKompositionsProgramm(const QString& pfad) { ProgrammVorgabe() = pfad; }

// One request per line, each answered by one line: ["unten", "oben", "ziel",
// "tile"] -> {"ok": true} or {"fehler": "..."}. The first line names the
// library loaded: {"version": "..."}, or {"fehler": "..."} before the end.
int KompositionsDienst(const TImageMagickInfo& info, FILE* ein, FILE* aus) {
    const auto antwort = [aus](const QJsonObject& o) {
        const QByteArray z = Zeile(QJsonDocument(o));
        return std::fwrite(z.constData(), 1, static_cast<size_t>(z.size()), aus) == static_cast<size_t>(z.size()) &&
               std::fflush(aus) == 0;
    };
    // Line by line as it comes: a buffered read would wait for more than one request.
    const auto naechste = [ein](QByteArray& zeile) {
        zeile.clear();
        int c = 0;
        while ((c = std::fgetc(ein)) != EOF && c != '\n')
            zeile.append(static_cast<char>(c));
        return c != EOF || !zeile.isEmpty();
    };
    const TKachelKomposition* k = TKachelKomposition::Fuer(info);
    if (!k) {
        antwort({{QStringLiteral("fehler"),
                  QStringLiteral("ImageMagicks Bibliothek (MagickWand %1) konnte nicht geladen werden.").arg(info.Version)}});
        return 1;
    }
    if (!antwort({{QStringLiteral("version"), k->Version()}}))
        return 1;
    QByteArray zeile;
    while (naechste(zeile)) {
        const QJsonArray auftrag = QJsonDocument::fromJson(zeile).array();
        QJsonObject ergebnis{{QStringLiteral("ok"), true}};
        try {
            if (auftrag.size() != 4)
                throw EOrbanaError(QStringLiteral("Unlesbarer Auftrag an das Kompositionsprogramm."));
            k->Flatten(auftrag[0].toString(), auftrag[1].toString(), auftrag[2].toString(), auftrag[3].toString());
        } catch (const EOrbanaError& e) {
            ergebnis = {{QStringLiteral("fehler"), e.Message()}};
        } catch (const std::exception& e) {
            ergebnis = {{QStringLiteral("fehler"),
                         QStringLiteral("Fehler bei der Konvertierung der Overlay-Daten für Tile %1: %2")
                             .arg(auftrag.at(3).toString(), QString::fromLocal8Bit(e.what()))}};
        }
        if (!antwort(ergebnis))
            return 1;
    }
    return 0; // the program that started this one is done
}

struct TKompositionsArbeiter::TAuftrag {
    QString Unten, Oben, Ziel, Tile;
    int LimitMs = 60000;
    int Neustarts = 0; // programs that ended while they had it
    TFertig Fertig;
    std::function<void()> Sonst;
};

struct TKompositionsArbeiter::TArbeiter {
    QProcess* Prozess = nullptr;
    QTimer* Uhr = nullptr;
    bool Bereit = false; // the library is loaded
    std::shared_ptr<TAuftrag> Auftrag;
};

TKompositionsArbeiter::TKompositionsArbeiter(const TImageMagickInfo& info, QObject* parent)
    : QObject(parent), oInfo(info) {}

TKompositionsArbeiter::~TKompositionsArbeiter() {
    // Nothing of theirs is worth waiting for: an idle one holds nothing, a
    // busy one's tile is gone with the run.
    for (auto& a : lstArbeiter) {
        a->Prozess->disconnect(this);
        BeendeMitKindern(*a->Prozess);
    }
    for (auto& a : lstArbeiter) {
        a->Prozess->waitForFinished(2000);
        delete a->Prozess;
    }
}

bool TKompositionsArbeiter::Brauchbar() {
    if (iBrauchbar < 0)
        iBrauchbar = TKachelKomposition::Fuer(oInfo) && !KompositionsProgramm().isEmpty() ? 1 : 0;
    return iBrauchbar == 1;
}

void TKompositionsArbeiter::Komponieren(const QString& unten, const QString& oben, const QString& ziel,
                                        const QString& tile, int limitMs, TFertig fertig, std::function<void()> sonst) {
    if (!Brauchbar())
        return sonst();
    lstWarten.push_back(std::make_shared<TAuftrag>(TAuftrag{unten, oben, ziel, tile, limitMs, 0, std::move(fertig),
                                                            std::move(sonst)}));
    Verteilen();
}

void TKompositionsArbeiter::Verteilen() {
    const size_t kerne = static_cast<size_t>(std::max(1, QThread::idealThreadCount()));
    while (iBrauchbar == 1 && !lstWarten.empty()) {
        auto frei = std::find_if(lstArbeiter.begin(), lstArbeiter.end(), [](const auto& a) { return !a->Auftrag; });
        if (frei == lstArbeiter.end()) {
            if (lstArbeiter.size() >= kerne)
                return;
            lstArbeiter.push_back(std::make_unique<TArbeiter>());
            Starten(*lstArbeiter.back());
            if (iBrauchbar != 1)
                return;
            frei = std::prev(lstArbeiter.end());
        }
        TArbeiter& a = **frei;
        a.Auftrag = std::move(lstWarten.front());
        lstWarten.pop_front();
        // Written at once: a program still loading the library reads it when ready.
        a.Prozess->write(Zeile(QJsonDocument(QJsonArray{a.Auftrag->Unten, a.Auftrag->Oben, a.Auftrag->Ziel,
                                                        a.Auftrag->Tile})));
        a.Uhr->start(a.Auftrag->LimitMs);
    }
}

void TKompositionsArbeiter::Starten(TArbeiter& a) {
    a.Prozess = new QProcess(this);
    a.Prozess->setProgram(KompositionsProgramm());
    a.Prozess->setArguments({oInfo.Path, oInfo.ExeFile, oInfo.Version});
    a.Prozess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    EigeneProzessgruppe(*a.Prozess);
    a.Uhr = new QTimer(a.Prozess);
    a.Uhr->setSingleShot(true);
    TArbeiter* p = &a;
    connect(a.Prozess, &QProcess::readyReadStandardOutput, this, [this, p] { Lesen(*p); });
    // Runs only while the program has a tile: started with it, stopped when it ends.
    connect(a.Uhr, &QTimer::timeout, this, [this, p] {
        Ende(*p, std::make_exception_ptr(EOrbanaError(
                     QStringLiteral("Die Konvertierung der Overlay-Daten für Tile %1 hat länger als %2 gedauert "
                                    "und wurde abgebrochen.")
                         .arg(p->Auftrag->Tile, DauerText(p->Auftrag->LimitMs / 1000.0)))),
             true);
    });
    connect(a.Prozess, &QProcess::finished, this, [this, p](int code, QProcess::ExitStatus status) {
        // What it answered before it ended counts.
        if (p->Prozess->canReadLine()) {
            Lesen(*p);
            if (iBrauchbar != 1)
                return; // given up, `p` is gone
        }
        if (!p->Bereit)
            return Aufgeben(QStringLiteral("Das Kompositionsprogramm endete beim Start (Code %1).").arg(code));
        if (!p->Auftrag)
            return Entfernen(*p);
        // It may have ended before it read the tile (killed while idle):
        // a new one tries once more; a tile that ends two is at fault.
        if (p->Auftrag->Neustarts++ == 0) {
            std::shared_ptr<TAuftrag> auftrag = std::move(p->Auftrag);
            Entfernen(*p);
            lstWarten.push_front(std::move(auftrag));
            return Verteilen();
        }
        Ende(*p, std::make_exception_ptr(EOrbanaError(
                     QStringLiteral("Fehler bei der Konvertierung der Overlay-Daten für Tile %1: das "
                                    "Kompositionsprogramm ist %2.")
                         .arg(p->Auftrag->Tile, status == QProcess::CrashExit
                                                    ? QStringLiteral("abgestürzt")
                                                    : QStringLiteral("unerwartet beendet (Code %1)").arg(code)))),
             true);
    });
    connect(a.Prozess, &QProcess::errorOccurred, this, [this, p](QProcess::ProcessError fehler) {
        if (fehler == QProcess::FailedToStart)
            Aufgeben(QStringLiteral("Das Kompositionsprogramm \"%1\" konnte nicht gestartet werden (%2).")
                         .arg(p->Prozess->program(), p->Prozess->errorString()));
    });
    a.Prozess->start();
}

void TKompositionsArbeiter::Lesen(TArbeiter& a) {
    while (a.Prozess->canReadLine()) {
        const QJsonObject antwort = QJsonDocument::fromJson(a.Prozess->readLine()).object();
        if (!a.Bereit) {
            if (!antwort.contains(QStringLiteral("version")))
                return Aufgeben(antwort.value(QStringLiteral("fehler")).toString());
            a.Bereit = true;
            continue;
        }
        if (!a.Auftrag)
            continue;
        if (antwort.value(QStringLiteral("ok")).toBool())
            return Ende(a, nullptr, false);
        const QString fehler = antwort.value(QStringLiteral("fehler")).toString();
        return Ende(a, std::make_exception_ptr(EOrbanaError(
                           fehler.isEmpty() ? QStringLiteral("Fehler bei der Konvertierung der Overlay-Daten für Tile ") +
                                                  a.Auftrag->Tile
                                            : fehler)),
                   false);
    }
}

void TKompositionsArbeiter::Ende(TArbeiter& a, std::exception_ptr fehler, bool programmWeg) {
    a.Uhr->stop();
    const std::shared_ptr<TAuftrag> auftrag = std::move(a.Auftrag);
    // One that hung or crashed goes; a new one takes its place for the next tile.
    if (programmWeg)
        Entfernen(a);
    QMetaObject::invokeMethod(this, &TKompositionsArbeiter::Verteilen, Qt::QueuedConnection);
    auftrag->Fertig(fehler);
}

void TKompositionsArbeiter::Entfernen(TArbeiter& a) {
    QProcess* prozess = a.Prozess;
    prozess->disconnect(this);
    a.Uhr->stop();
    if (prozess->state() != QProcess::NotRunning) {
        BeendeMitKindern(*prozess);
        prozess->waitForFinished(5000);
    }
    prozess->deleteLater();
    lstArbeiter.erase(std::find_if(lstArbeiter.begin(), lstArbeiter.end(),
                                   [&a](const auto& p) { return p.get() == &a; }));
}

void TKompositionsArbeiter::Aufgeben(const QString& grund) {
    qCDebug(lcTransfer).noquote() << QStringLiteral("Overlays mit convert: ") + grund;
    iBrauchbar = 0;
    std::vector<std::shared_ptr<TAuftrag>> offen(lstWarten.begin(), lstWarten.end());
    lstWarten.clear();
    while (!lstArbeiter.empty()) {
        if (lstArbeiter.back()->Auftrag)
            offen.push_back(lstArbeiter.back()->Auftrag);
        Entfernen(*lstArbeiter.back());
    }
    for (const auto& auftrag : offen)
        auftrag->Sonst();
}

void TKompositionsArbeiter::Abbrechen() {
    std::vector<std::shared_ptr<TAuftrag>> offen(lstWarten.begin(), lstWarten.end());
    lstWarten.clear();
    for (size_t i = lstArbeiter.size(); i-- > 0;) {
        if (!lstArbeiter[i]->Auftrag)
            continue;
        offen.push_back(lstArbeiter[i]->Auftrag);
        Entfernen(*lstArbeiter[i]);
    }
    for (const auto& auftrag : offen)
        auftrag->Fertig(std::make_exception_ptr(EBenutzerabbruch()));
}
