#include "ui/UfrmCheckKonfig.h"

#include "ScriptedPrompt.h"
#include "TestSupport.h"
#include "config/mdlOrbanaKonfiguration.h"
#include "ui/Forms.h"
#include "ui/UfrmKartensatz.h"
#include "ui/UfrmMain.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <unistd.h>

namespace {

// The lines of the result list as the user reads them.
QStringList Lines(QDialog* d) {
    QStringList lines;
    auto* list = d->findChild<QListWidget*>("lstErgebnis");
    EXPECT_NE(list, nullptr);
    for (int i = 0; list && i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

// Closes the dialog however its script ended, so a failing test never hangs.
struct TSchliessen {
    QDialog* d;
    ~TSchliessen() {
        auto* close = d->findChild<QPushButton*>("cmdClose");
        if (d->isVisible() && close) {
            WaitUntil([&] { return close->isEnabled(); });
            close->click();
        }
    }
};

struct TErgebnis {
    int result = -1;
    QStringList lines;
    int value = -1, maximum = -1;
    QString verdict;
    int bild = -1;
    bool closeEnabledAtStart = true;
};

class CheckDialog : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TMapKonfiguration konfig;
    TfrmCheckKonfig frm;

    void SetUp() override {
        frm.SetPauseMs(0);
        QDir().mkpath(dir.filePath("zeichen"));
        konfig.SetPfadTaktZeichen(dir.filePath("zeichen") + "/");
        konfig.Kartensaetze().clear();
    }
    TMorlanMapKartensatz& Add(const QString& name) {
        auto k = std::make_unique<TMorlanMapKartensatz>();
        k->SetID(static_cast<int>(konfig.Kartensaetze().size()));
        k->SetNAME(name);
        konfig.Kartensaetze().push_back(std::move(k));
        return *konfig.Kartensaetze().back();
    }
    // No tactical symbols folder, a first map set with a wrong limit and no
    // caches, and a second with no local cache; the second's server cache is
    // the caller's.
    TMorlanMapKartensatz& AddFaults() {
        konfig.SetPfadTaktZeichen(dir.filePath("fehlt/"));
        TMorlanMapKartensatz& first = Add("Erster");
        first.SetLatMin(-100);
        first.SetForceOfflineCacheLokal(true);
        first.SetForceOfflineCacheServer(true);
        TMorlanMapKartensatz& second = Add("Zweiter");
        second.SetForceOfflineCacheLokal(true);
        return second;
    }
    // Runs the dialog, waits for the verdict and closes it with Escape.
    TErgebnis Run() {
        TErgebnis e;
        OnNextModal([&](QDialog* d) {
            auto* close = d->findChild<QPushButton*>("cmdClose");
            e.closeEnabledAtStart = close->isEnabled();
            WaitUntil([&] { return close->isEnabled(); });
            e.lines = Lines(d);
            e.value = d->findChild<QProgressBar*>("progress1")->value();
            e.maximum = d->findChild<QProgressBar*>("progress1")->maximum();
            e.verdict = d->findChild<QLabel*>("lblErgebnis")->text();
            e.bild = frm.Bild();
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(d, &escape);
        });
        e.result = frm.ShowModal(konfig);
        return e;
    }
};

TEST_F(CheckDialog, OneMapSetWithAnUnusableLocalCache) {
    TMorlanMapKartensatz& k = Add("Stadtplan");
    k.SetForceOfflineCacheServer(true);
    ASSERT_TRUE(WriteTextFile(dir.filePath("datei"), "x"));
    k.SetCacheLokal(dir.filePath("datei/cache"));
    const TErgebnis e = Run();
    EXPECT_FALSE(e.closeEnabledAtStart);
    const QString folder = dir.filePath("datei/cache/");
    EXPECT_EQ(e.lines,
              QStringList({"Grunddaten werden überprüft...", "", "Kartensatz \"Stadtplan\" wird überprüft...",
                           " Grunddaten...", " Lokaler Cache...", "   Fehler gefunden!",
                           "   Lokales Cache-Verzeichnis \"" + folder + "\" kann nicht angelegt werden.",
                           "Wo der Ordner \"" + dir.filePath("datei") + "\" sein soll, liegt eine Datei.",
                           "Bitte prüfen Sie, ob Sie ausreichend Rechte am Verzeichnis haben.", ""}));
    EXPECT_EQ(e.maximum, 4);
    EXPECT_EQ(e.value, 4);
    EXPECT_EQ(e.verdict, "Es sind Fehler aufgetreten, Bitte prüfen Sie die Meldungen!");
    EXPECT_EQ(e.bild, TfrmCheckKonfig::imgError);
    EXPECT_EQ(e.result, TfrmCheckKonfig::mrCancel);
}

TEST_F(CheckDialog, BothCachesInOneFolderAreAFault) {
    TMorlanMapKartensatz& k = Add("Stadtplan");
    k.SetCacheLokal(dir.filePath("cache"));
    k.SetCacheServer(dir.filePath("cache/server")); // inside the local cache
    QDir().mkpath(dir.filePath("cache/server"));
    const TErgebnis e = Run();
    EXPECT_EQ(e.lines.mid(5), QStringList({" Server-Cache...", "   Fehler gefunden!",
                                           "   Lokaler Cache und Server-Cache müssen verschiedene Ordner sein; keiner "
                                           "darf im anderen liegen (\"" +
                                               dir.filePath("cache/") + "\", \"" + dir.filePath("cache/server/") +
                                               "\").",
                                           ""}));
    EXPECT_EQ(e.bild, TfrmCheckKonfig::imgError);
}

TEST_F(CheckDialog, AnUnwritableLocalCacheAsOtherUsersSeeIt) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root ignores folder permissions; a file in the folder's place covers the fault as root";
    TMorlanMapKartensatz& k = Add("Stadtplan");
    k.SetForceOfflineCacheServer(true);
    QDir().mkpath(dir.filePath("nurlesen"));
    QFile::setPermissions(dir.filePath("nurlesen"), QFile::ReadOwner | QFile::ExeOwner);
    k.SetCacheLokal(dir.filePath("nurlesen"));
    const TErgebnis e = Run();
    QFile::setPermissions(dir.filePath("nurlesen"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(e.lines.mid(5), QStringList({"   Fehler gefunden!",
                                           "   Lokales Cache-Verzeichnis \"" + dir.filePath("nurlesen/") +
                                               "\" kann nicht geschrieben werden.",
                                           ""}));
}

TEST_F(CheckDialog, NoFaultAtAll) {
    TMorlanMapKartensatz& k = Add("Gut");
    k.SetCacheLokal(dir.filePath("lokal"));
    QDir().mkpath(dir.filePath("server"));
    k.SetCacheServer(dir.filePath("server"));
    const TErgebnis e = Run();
    EXPECT_EQ(e.lines, QStringList({"Grunddaten werden überprüft...", "", "Kartensatz \"Gut\" wird überprüft...",
                                    " Grunddaten...", " Lokaler Cache...", " Server-Cache...", ""}));
    EXPECT_EQ(e.verdict, "Es sind keine Fehler aufgetreten.");
    EXPECT_EQ(e.bild, TfrmCheckKonfig::imgOk);
    EXPECT_EQ(e.result, TfrmCheckKonfig::mrOk);
    EXPECT_TRUE(QFileInfo(dir.filePath("lokal")).isDir()); // the check creates the local cache
}

TEST_F(CheckDialog, SkippedCachesStillAdvanceTheGaugeAndFaultsDoNotStopTheRun) {
    TMorlanMapKartensatz& second = AddFaults();
    second.SetCacheServer(dir.filePath("gibtsnicht"));
    const TErgebnis e = Run();
    EXPECT_EQ(e.lines,
              QStringList({"Grunddaten werden überprüft...", "   Fehler gefunden!",
                           "   Das Verzeichnis für die Taktischen Zeichen konnte nicht gefunden werden.", "",
                           "Kartensatz \"Erster\" wird überprüft...", " Grunddaten...", "   Fehler gefunden!",
                           "   Definition LatMin fehlerhaft", "", "Kartensatz \"Zweiter\" wird überprüft...",
                           " Grunddaten...", " Server-Cache...", "   Fehler gefunden!",
                           "   Server-Cache-Verzeichnis \"" + dir.filePath("gibtsnicht/") +
                               "\" kann nicht gefunden werden.",
                           ""}));
    EXPECT_EQ(e.maximum, 7);
    EXPECT_EQ(e.value, 7);
    EXPECT_EQ(e.result, TfrmCheckKonfig::mrCancel);

    // the next showing starts from an empty text area
    konfig.SetPfadTaktZeichen(dir.filePath("zeichen/"));
    konfig.Kartensaetze().clear();
    const TErgebnis again = Run();
    EXPECT_EQ(again.lines, QStringList({"Grunddaten werden überprüft...", ""}));
    EXPECT_EQ(again.result, TfrmCheckKonfig::mrOk);
}

// ---- As administrators meet the window ----

TEST_F(CheckDialog, TheWindowIsResizableFitsASmallScreenAndTheListGrows) {
    EXPECT_TRUE(frm.isSizeGripEnabled());
    EXPECT_NE(frm.minimumSize(), frm.maximumSize());
    // Twice the scale on a 1600 by 1000 screen leaves 800 by 500, less a title bar and a task bar.
    const QSize smallest = frm.minimumSize().expandedTo(frm.minimumSizeHint());
    EXPECT_LE(smallest.width(), 800);
    EXPECT_LE(smallest.height(), 420);
    Add("Stadtplan");
    int small = -1, large = -1;
    QSize shown;
    OnNextModal([&](QDialog* d) {
        TSchliessen zu{d};
        shown = d->size();
        auto* list = d->findChild<QListWidget*>("lstErgebnis");
        ASSERT_NE(list, nullptr);
        WaitUntil([&] { return d->findChild<QPushButton*>("cmdClose")->isEnabled(); });
        d->resize(smallest);
        QCoreApplication::processEvents();
        small = list->height();
        d->resize(smallest + QSize(200, 300));
        QCoreApplication::processEvents();
        large = list->height();
        d->findChild<QPushButton*>("cmdClose")->click();
    });
    frm.ShowModal(konfig);
    EXPECT_LE(shown.width(), 800);
    EXPECT_LE(shown.height(), 420);
    EXPECT_GE(large - small, 300);
}

// Each way of stopping a run that is under way: the button, Escape, the window's close.
TEST_F(CheckDialog, CancellingStopsTheRunBeforeTheNextStep) {
    enum TWeg { wegKnopf, wegEscape, wegFenster };
    for (const TWeg weg : {wegKnopf, wegEscape, wegFenster}) {
        SCOPED_TRACE(weg);
        konfig.Kartensaetze().clear();
        for (const char* name : {"A", "B", "C", "D", "E", "Letzter"}) {
            TMorlanMapKartensatz& k = Add(name); // both caches offline: a full run finds nothing
            k.SetForceOfflineCacheLokal(true);
            k.SetForceOfflineCacheServer(true);
        }
        frm.SetPauseMs(30);
        int stoppedAt = -1, later = -1, maximum = -1;
        QString verdict;
        QStringList lines;
        bool closable = false, openAfterStop = false;
        OnNextModal([&](QDialog* d) {
            TSchliessen zu{d};
            auto* progress = d->findChild<QProgressBar*>("progress1");
            auto* cancel = d->findChild<QPushButton*>("cmdAbbrechen");
            auto* close = d->findChild<QPushButton*>("cmdClose");
            ASSERT_NE(cancel, nullptr);
            WaitUntil([&] { return progress->value() >= 2; });
            EXPECT_TRUE(cancel->isVisible());
            EXPECT_TRUE(cancel->isEnabled());
            if (weg == wegKnopf) {
                cancel->click();
            } else if (weg == wegEscape) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(d, &escape);
            } else {
                d->close();
            }
            stoppedAt = progress->value();
            maximum = progress->maximum();
            WaitUntil([] { return false; }, 300); // room for steps that should not come
            later = progress->value();
            openAfterStop = d->isVisible();
            if (!openAfterStop)
                return;
            lines = Lines(d);
            verdict = d->findChild<QLabel*>("lblErgebnis")->text();
            closable = close->isVisible() && close->isEnabled() && !cancel->isVisible();
            close->click();
        });
        const int result = frm.ShowModal(konfig);
        EXPECT_LT(stoppedAt, maximum);
        EXPECT_EQ(later, stoppedAt);
        EXPECT_EQ(result, TfrmCheckKonfig::mrCancel);
        EXPECT_EQ(openAfterStop, weg != wegFenster);
        if (weg != wegFenster) {
            EXPECT_EQ(verdict, "Prüfung abgebrochen.");
            EXPECT_TRUE(closable);
            EXPECT_FALSE(lines.contains("Kartensatz \"Letzter\" wird überprüft..."));
        }
    }
    // the next showing runs to its end again
    frm.SetPauseMs(0);
    const TErgebnis e = Run();
    EXPECT_EQ(e.value, e.maximum);
    EXPECT_EQ(e.verdict, "Es sind keine Fehler aufgetreten.");
    EXPECT_EQ(e.result, TfrmCheckKonfig::mrOk);
}

TEST_F(CheckDialog, FaultLinesAreMarkedPassedStepsPlain) {
    AddFaults().SetForceOfflineCacheServer(true);
    QStringList marked, withIcon, plain;
    OnNextModal([&](QDialog* d) {
        TSchliessen zu{d};
        WaitUntil([&] { return d->findChild<QPushButton*>("cmdClose")->isEnabled(); });
        auto* list = d->findChild<QListWidget*>("lstErgebnis");
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i) {
            const QListWidgetItem* item = list->item(i);
            const QColor c = item->foreground().color();
            if (item->foreground().style() != Qt::NoBrush && c.red() > 150 && c.green() < 80 && c.blue() < 80)
                marked << item->text();
            else
                plain << item->text();
            if (!item->icon().isNull())
                withIcon << item->text();
        }
        d->findChild<QPushButton*>("cmdClose")->click();
    });
    frm.ShowModal(konfig);
    EXPECT_EQ(marked, QStringList({"   Fehler gefunden!",
                                   "   Das Verzeichnis für die Taktischen Zeichen konnte nicht gefunden werden.",
                                   "   Fehler gefunden!", "   Definition LatMin fehlerhaft"}));
    EXPECT_EQ(withIcon, QStringList({"   Fehler gefunden!", "   Fehler gefunden!"}));
    EXPECT_EQ(plain, QStringList({"Grunddaten werden überprüft...", "", "Kartensatz \"Erster\" wird überprüft...",
                                  " Grunddaten...", "", "Kartensatz \"Zweiter\" wird überprüft...", " Grunddaten...",
                                  ""}));
}

TEST_F(CheckDialog, TheFindingsCanBeCopied) {
    konfig.SetPfadTaktZeichen(dir.filePath("fehlt/"));
    QString copied;
    OnNextModal([&](QDialog* d) {
        TSchliessen zu{d};
        WaitUntil([&] { return d->findChild<QPushButton*>("cmdClose")->isEnabled(); });
        auto* list = d->findChild<QListWidget*>("lstErgebnis");
        ASSERT_NE(list, nullptr);
        list->setFocus();
        list->selectAll();
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        copied = QGuiApplication::clipboard()->text();
        d->findChild<QPushButton*>("cmdClose")->click();
    });
    frm.ShowModal(konfig);
    EXPECT_EQ(copied, "Grunddaten werden überprüft...\n   Fehler gefunden!\n"
                      "   Das Verzeichnis für die Taktischen Zeichen konnte nicht gefunden werden.\n");
}

// 200 map sets: the pauses add up to a second at most, the gauge moves with
// every step and the window takes events between the steps.
TEST_F(CheckDialog, ManyMapSetsPauseASecondInAll) {
    for (int i = 0; i < 200; ++i)
        Add(QStringLiteral("Karte %1").arg(i)); // both caches offline
    frm.SetPauseMs(100);
    QList<int> values;
    int interval = -1, seenBetween = -1, steps = -1;
    OnNextModal([&](QDialog* d) {
        TSchliessen zu{d};
        auto* progress = d->findChild<QProgressBar*>("progress1");
        auto* timer = d->findChild<QTimer*>("tmrStart");
        steps = progress->maximum();
        QObject::connect(progress, &QProgressBar::valueChanged, d, [&](int v) { values << v; });
        WaitUntil([&] { return progress->value() >= 1; });
        interval = timer->interval();
        QTimer::singleShot(0, d, [&] { seenBetween = progress->value(); });
        WaitUntil([&] { return d->findChild<QPushButton*>("cmdClose")->isEnabled(); }, 120000);
        d->findChild<QPushButton*>("cmdClose")->click();
    });
    frm.ShowModal(konfig);
    ASSERT_EQ(steps, 601);
    EXPECT_GE(interval, 0);
    EXPECT_LE(interval * steps, 1000);
    EXPECT_GT(seenBetween, 0);
    EXPECT_LT(seenBetween, steps);
    QList<int> expected;
    for (int v = values.isEmpty() ? 1 : values.first(); v <= steps; ++v)
        expected << v;
    EXPECT_EQ(values, expected); // one step at a time, to the end
    EXPECT_FALSE(values.isEmpty());
}

// A double click on a line of a map set's group closes the check and opens
// that map set in the main window's editor.
class CheckFromMainWindow : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<TEnvGuard> programDir;
    TScriptedPrompt prompt;
    std::unique_ptr<TfrmMain> frm;

    void SetUp() override {
        programDir = std::make_unique<TEnvGuard>("ORBANA_PROGRAM_DIR", dir.path().toUtf8());
        EditorSettings().clear();
        frm = std::make_unique<TfrmMain>();
        frm->show();
        QCoreApplication::processEvents();
        frm->frmCheckKonfig()->SetPauseMs(0);
        auto k = std::make_unique<TMorlanMapKartensatz>();
        k->SetID(1);
        k->SetNAME("Zweiter");
        k->SetLatMin(-100);
        frm->Konfig().Kartensaetze().push_back(std::move(k));
        frm->ShowKonfig();
    }
    void TearDown() override {
        frm->setAttribute(Qt::WA_DeleteOnClose, false);
        frm.reset();
    }
};

TEST_F(CheckFromMainWindow, ADoubleClickOnAMapSetsLineOpensItsEditor) {
    const struct {
        const char* line;
        QString editorShows; // empty: no editor, the check stays open
    } cases[] = {
        {"   Definition LatMin fehlerhaft", "Zweiter"},
        {"   Fehler gefunden!", "Zweiter"},
        {"Kartensatz \"Zweiter\" wird überprüft...", "Zweiter"},
        {"Kartensatz \"Kartensatz -1\" wird überprüft...", "Kartensatz -1"},
        {"Grunddaten werden überprüft...", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        QString editorShows;
        bool checkOpenAfter = false;
        QTimer editor; // answers the editor once it is open
        editor.setInterval(10);
        QObject::connect(&editor, &QTimer::timeout, [&] {
            if (QApplication::activeModalWidget() != frm->frmKartensatz())
                return;
            editor.stop();
            editorShows = frm->frmKartensatz()->findChild<QLineEdit*>("txtBezeichnung")->text();
            frm->frmKartensatz()->findChild<QPushButton*>("cmdAbbrechen")->click();
        });
        editor.start();
        OnNextModal([&](QDialog* d) {
            TSchliessen zu{d};
            WaitUntil([&] { return d->findChild<QPushButton*>("cmdClose")->isEnabled(); });
            auto* list = d->findChild<QListWidget*>("lstErgebnis");
            ASSERT_NE(list, nullptr);
            const QList<QListWidgetItem*> found = list->findItems(QString::fromUtf8(c.line), Qt::MatchExactly);
            ASSERT_FALSE(found.isEmpty());
            list->scrollToItem(found.last());
            const QRect r = list->visualItemRect(found.last());
            // as the mouse sends it: press, release, double click, release
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
            QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, r.center());
            QCoreApplication::processEvents();
            checkOpenAfter = d->isVisible();
            if (checkOpenAfter)
                d->findChild<QPushButton*>("cmdClose")->click();
        });
        frm->findChild<QAction*>("btnPruefen")->trigger();
        editor.stop();
        EXPECT_EQ(editorShows, c.editorShows);
        EXPECT_EQ(checkOpenAfter, c.editorShows.isEmpty());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        if (!c.editorShows.isEmpty()) {
            auto* lst = frm->findChild<QTreeWidget*>("lstKarten");
            ASSERT_FALSE(lst->selectedItems().isEmpty());
            EXPECT_EQ(lst->selectedItems().first()->text(0), c.editorShows);
            EXPECT_TRUE(lst->isVisible()); // its tab is shown
        }
    }
}

} // namespace
