#include "transfer/KompositionsArbeiter.h"

#include "TestSupport.h"
#include "base/OrbanaError.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <map>

namespace {

// A composition program of the test's own: it answers like the real one,
// "composes" by copying the base tile, and for some tiles crashes, hangs or
// answers nonsense. Each start, and each hanging child, notes its process id.
const char* const kStandIn = R"SH(#!/bin/sh
echo $$ >> "$(dirname "$0")/pids"
case "$(cat "$(dirname "$0")/modus" 2>/dev/null)" in
  kaputt) echo '{"fehler":"Bibliothek fehlt"}'; exit 1;;
  stumm) exit 3;;
esac
echo '{"version":"'"$3"'"}'
while IFS= read -r zeile; do
  case "$zeile" in
    *absturz*) kill -SEGV $$;;
    *einmal*) [ -e "$(dirname "$0")/einmal" ] || { : > "$(dirname "$0")/einmal"; exit 0; }
       cp "$(dirname "$0")/unten.png" "$(dirname "$0")/einmal.png" && echo '{"ok":true}';;
    *haengt*) sleep 1000 & echo $! >> "$(dirname "$0")/pids"; wait;;
    *unsinn*) echo 'kein json';;
    *) unten=${zeile#\[\"}; unten=${unten%%\"*}; ziel=${zeile#*\",\"*\",\"}; ziel=${ziel%%\"*}
       cp "$unten" "$ziel" && echo '{"ok":true}';;
  esac
done
)SH";

class KompositionsArbeiterTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TImageMagickInfo info;
    void SetUp() override {
        const QString programm = dir.filePath("komposition");
        QFile f(programm);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kStandIn);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SetKompositionsProgramm(programm);
        // Real tiles need the real library: the program runs where it can be loaded.
        info = LookupImageMagick();
        QFile unten(dir.filePath("unten.png"));
        ASSERT_TRUE(unten.open(QIODevice::WriteOnly));
        unten.write("PNG-Daten");
    }
    void TearDown() override { SetKompositionsProgramm(QStringLiteral(ORBANA_KOMPOSITION_EXE)); }

    QStringList Pids() const {
        QFile f(dir.filePath("pids"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                           : QStringList();
    }
    // A zombie no parent has reaped yet has ended, too.
    static bool Laeuft(const QString& pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray s = stat.readAll();
        const qsizetype klammer = s.lastIndexOf(')');
        return klammer < 0 || s.mid(klammer + 2, 1) != "Z";
    }
    // The first of `pids` still running a few seconds after a kill, "" for none.
    static QString NochLaufend(const QStringList& pids) {
        QElapsedTimer uhr;
        uhr.start();
        for (;;) {
            const auto it = std::find_if(pids.begin(), pids.end(), Laeuft);
            if (it == pids.end() || uhr.elapsed() > 5000)
                return it == pids.end() ? QString() : *it;
            QThread::msleep(20);
        }
    }

    // Each tile's end: "ok", the error text, "convert" when handed back, or
    // "<offen>" when nothing came within a while.
    std::map<QString, QString> Komponiere(TKompositionsArbeiter& a, const QStringList& tiles, int limitMs,
                                          std::function<void()> zwischendurch = {}) {
        std::map<QString, QString> ende;
        QEventLoop loop;
        for (const QString& t : tiles) {
            ende[t] = "<offen>";
            a.Komponieren(dir.filePath("unten.png"), dir.filePath("oben.png"), dir.filePath(t + ".png"), t, limitMs,
                          [&, t](std::exception_ptr e) {
                              ende[t] = e ? ErrorOf([&] { std::rethrow_exception(e); }) : QStringLiteral("ok");
                              loop.quit();
                          },
                          [&, t] {
                              ende[t] = "convert";
                              loop.quit();
                          });
        }
        if (zwischendurch)
            QTimer::singleShot(300, &loop, zwischendurch);
        QElapsedTimer uhr;
        uhr.start();
        while (uhr.elapsed() < 20000 &&
               std::any_of(ende.begin(), ende.end(), [](const auto& e) { return e.second == "<offen>"; })) {
            QTimer::singleShot(200, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return ende;
    }
};

} // namespace

// A tile that crashes (twice) or hangs its program fails alone, with its
// name; the program goes, and the tiles after it are composed by a new one.
// A program that ends before it has read its tile costs that tile nothing.
TEST_F(KompositionsArbeiterTest, ACrashOrAHangFailsOneTileAndTheNextAreComposed) {
    auto a = std::make_unique<TKompositionsArbeiter>(info);
    ASSERT_TRUE(a->Brauchbar());
    auto ende = Komponiere(*a, {"vorher", "absturz", "haengt", "unsinn", "einmal"}, 2000);
    EXPECT_EQ(ende["vorher"], "ok");
    EXPECT_EQ(ende["einmal"], "ok");
    EXPECT_TRUE(QFile::exists(dir.filePath("einmal.png")));
    EXPECT_EQ(ende["absturz"],
              "Fehler bei der Konvertierung der Overlay-Daten für Tile absturz: das Kompositionsprogramm ist abgestürzt.");
    EXPECT_EQ(ende["haengt"],
              "Die Konvertierung der Overlay-Daten für Tile haengt hat länger als 2 s gedauert und wurde abgebrochen.");
    EXPECT_EQ(ende["unsinn"], "Fehler bei der Konvertierung der Overlay-Daten für Tile unsinn");
    EXPECT_TRUE(QFile::exists(dir.filePath("vorher.png")));

    ende = Komponiere(*a, {"danach1", "danach2", "danach3"}, 2000);
    for (const char* t : {"danach1", "danach2", "danach3"})
        EXPECT_EQ(ende[t], "ok") << t;
    // The hung program and what it started are gone, the crashed one, too;
    // at most one per core is left, and none once the run is over.
    const QStringList pids = Pids();
    EXPECT_GE(pids.size(), 4);
    EXPECT_LE(std::count_if(pids.begin(), pids.end(), Laeuft), std::max(1, QThread::idealThreadCount()));
    a.reset();
    EXPECT_EQ(NochLaufend(pids), "");
}

// A cancel ends a tile in work at once and kills its program, so it writes
// nothing after the run has removed the tile's files; tiles still waiting
// end too.
TEST_F(KompositionsArbeiterTest, ACancelEndsTilesInWorkAndKillsTheirPrograms) {
    TKompositionsArbeiter a(info);
    QStringList tiles;
    for (int i = 0; i < 6; ++i)
        tiles << QStringLiteral("haengt%1").arg(i);
    const auto ende = Komponiere(a, tiles, 60000, [&a] { a.Abbrechen(); });
    for (const QString& t : tiles)
        EXPECT_EQ(ende.at(t), "Benutzerabbruch") << t.toStdString();
    EXPECT_EQ(NochLaufend(Pids()), "");
}

// Where the program cannot serve (it is missing, it cannot load the library,
// it ends at once), every tile goes to convert instead, none is lost.
TEST_F(KompositionsArbeiterTest, WhereNoProgramCanServeConvertTakesEveryTile) {
    for (const char* modus : {"kaputt", "stumm"}) {
        QFile f(dir.filePath("modus"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(modus);
        f.close();
        TKompositionsArbeiter a(info);
        const auto ende = Komponiere(a, {"eins", "zwei", "drei"}, 5000);
        for (const auto& [tile, wie] : ende)
            EXPECT_EQ(wie, "convert") << modus << " " << tile.toStdString();
    }
    SetKompositionsProgramm(dir.filePath("fehlt"));
    EXPECT_TRUE(KompositionsProgramm().isEmpty());
    TKompositionsArbeiter ohne(info);
    EXPECT_FALSE(ohne.Brauchbar());
    EXPECT_EQ(Komponiere(ohne, {"eins"}, 5000)["eins"], "convert");
}
