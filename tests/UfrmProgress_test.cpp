#include "ui/UfrmProgress.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {

TEST(frmProgress, BarsClampTheirValue) {
    TfrmProgress frm;
    frm.InitProgressTeil("Teil", 10);
    frm.StepProgressTeil(7);
    frm.StepProgressTeil(7);
    EXPECT_EQ(frm.ProgressTeilValue(), 10);
    frm.StepProgressTeil(-25);
    EXPECT_EQ(frm.ProgressTeilValue(), 0);
    frm.StepProgressTeil(INT_MAX);
    frm.StepProgressTeil(INT_MAX); // no overflow
    EXPECT_EQ(frm.ProgressTeilValue(), 10);
    frm.SetProgressTeilMax(4);
    EXPECT_EQ(frm.ProgressTeilValue(), 4);
    frm.SetProgressTeilMin(2);
    frm.SetProgressTeilValue(0);
    EXPECT_EQ(frm.ProgressTeilValue(), 2);
    frm.SetProgressTeilMin(3);
    EXPECT_EQ(frm.ProgressTeilValue(), 3);
    auto* bar = frm.findChild<QProgressBar*>("progressTeil");
    EXPECT_EQ(bar->value(), 3);
    EXPECT_EQ(bar->maximum(), 4);

    frm.InitProgressGesamt("Gesamt", 3);
    frm.StepProgressGesamt("Schritt", 2);
    EXPECT_EQ(frm.LabelGesamt(), "Schritt");
    EXPECT_EQ(frm.ProgressGesamtValue(), 2);
    frm.StepProgressGesamt("Nur Text", 0);
    EXPECT_EQ(frm.ProgressGesamtValue(), 2);
    EXPECT_EQ(frm.findChild<QProgressBar*>("progressGesamt")->text(), "66%");
}

// A package run counts its bytes on the part bar: the line under it says
// bytes, never "… Tiles dieses Zoom-Levels" from the bar's scale.
TEST(frmProgress, ThePartBarCanCountBytes) {
    TfrmProgress frm;
    frm.show();
    frm.Tiles(120, 1000);
    frm.BytesTeil(1500000, 4500000);
    auto* zeile = frm.findChild<QLabel*>("lblTeilTiles");
    ASSERT_TRUE(WaitUntil([&] { return !zeile->text().isEmpty(); }));
    EXPECT_EQ(zeile->text(), "1,5 MB von 4,5 MB");
    EXPECT_EQ(frm.findChild<QProgressBar*>("progressTeil")->value(), 333);
    frm.Reset();
    frm.Tiles(3, 10);
    ASSERT_TRUE(WaitUntil([&] { return !frm.TilesText().isEmpty(); }));
    EXPECT_FALSE(zeile->text().contains("MB")) << zeile->text();
}

TEST(frmProgress, ResetKeepsTheMaxima) {
    TfrmProgress frm;
    EXPECT_EQ(frm.CaptionA(), "Bitte warten Sie, während der Karten-Cache konfiguriert wird.");
    frm.InitProgressTeil("a", 50);
    frm.InitProgressGesamt("b", 7);
    frm.StepProgressTeil(20);
    frm.StepProgressGesamt(5);
    frm.Reset();
    EXPECT_EQ(frm.LabelTeil(), "");
    EXPECT_EQ(frm.LabelGesamt(), "");
    EXPECT_EQ(frm.ProgressTeilValue(), 0);
    EXPECT_EQ(frm.ProgressGesamtValue(), 0);
    EXPECT_EQ(frm.ProgressTeilMax(), 50);
    EXPECT_EQ(frm.ProgressGesamtMax(), 7);
}

TEST(frmProgress, HidingThePartBarHidesItsLineButItStillCounts) {
    TfrmProgress frm;
    frm.show();
    frm.SetShowProgressTeil(false);
    EXPECT_FALSE(frm.ShowProgressTeil());
    EXPECT_FALSE(frm.findChild<QLabel*>("lblProgressTeil")->isVisible());
    frm.InitProgressTeil("verdeckt", 5);
    frm.StepProgressTeil(2);
    EXPECT_EQ(frm.ProgressTeilValue(), 2);
    frm.SetShowProgressTeil(true);
    EXPECT_TRUE(frm.findChild<QLabel*>("lblProgressTeil")->isVisible());
}

TEST(frmProgress, CancelOnlyCallsTheEvent) {
    TfrmProgress frm;
    frm.show();
    auto* cmd = frm.findChild<QPushButton*>("cmdAbbrechen");
    cmd->click(); // nothing assigned: nothing happens
    EXPECT_TRUE(frm.isVisible());
    int calls = 0;
    QObject* sender = nullptr;
    frm.OnCancel = [&](QObject* s) {
        ++calls;
        sender = s;
    };
    cmd->click();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&frm, &escape);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(sender, &frm);
    EXPECT_TRUE(frm.isVisible());
}

TEST(frmProgress, FormattedSteps) {
    TfrmProgress frm;
    frm.InitProgressTeil("", 10);
    frm.StepProgressTeil("Lade Datei %s ... (%d%%)", {QString("a.png"), 5}, 1);
    EXPECT_EQ(frm.LabelTeil(), "Lade Datei a.png ... (5%)");
    EXPECT_EQ(frm.ProgressTeilValue(), 1);
    const QString msg = ErrorOf([&] { frm.StepProgressTeil("Zoom-Level %d", {QString("zwölf")}, 1); });
    EXPECT_EQ(msg, "Format 'Zoom-Level %d' ungültig oder nicht kompatibel mit Argument");
    EXPECT_EQ(ErrorOf([&] { frm.StepProgressGesamt("%d und %d", {1}, 1); }),
              "Format '%d und %d' ungültig oder nicht kompatibel mit Argument");
    EXPECT_EQ(frm.LabelTeil(), "Lade Datei a.png ... (5%)");
    EXPECT_EQ(frm.ProgressTeilValue(), 1);
    EXPECT_EQ(frm.ProgressGesamtValue(), 0);
}

// The line under a bar counts what the bar shows: "3 von 16 Tiles" beside 18 %.
void ExpectAgree(TfrmProgress& frm, const char* bar, const char* line) {
    auto* b = frm.findChild<QProgressBar*>(bar);
    auto* l = frm.findChild<QLabel*>(line);
    ASSERT_NE(b, nullptr) << bar;
    ASSERT_NE(l, nullptr) << line;
    const auto m = QRegularExpression("^([0-9.]+) von ([0-9.]+) Tiles").match(l->text());
    ASSERT_TRUE(m.hasMatch()) << line << ": " << l->text();
    const auto zahl = [](QString t) { return t.remove('.').toULongLong(); };
    const unsigned long long v = zahl(m.captured(1)), n = zahl(m.captured(2));
    EXPECT_EQ(b->text(), QString("%1%").arg(n ? v * 100 / n : 0)) << bar << " beside " << l->text();
}

TEST(frmProgress, EachBarAgreesWithTheTilesUnderIt) {
    TfrmProgress frm;
    frm.show();
    frm.InitProgressGesamt("", 3);
    frm.StepProgressGesamt(1); // the lists: one of three phases
    frm.InitProgressTeil("", 16);
    frm.Tiles(0, 14267);
    frm.StepProgressTeil(3);
    frm.Tiles(35, 14267);
    ASSERT_TRUE(WaitUntil([&] { return frm.findChild<QLabel*>("lblTiles")->text().startsWith("35 von"); }));
    EXPECT_EQ(frm.findChild<QProgressBar*>("progressGesamt")->text(), "0%");
    ExpectAgree(frm, "progressTeil", "lblTeilTiles");
    ExpectAgree(frm, "progressGesamt", "lblTiles");
    EXPECT_EQ(frm.ProgressGesamtValue(), 1); // the phases are still counted

    frm.StepProgressTeil(13);
    frm.Tiles(7200, 14267);
    ASSERT_TRUE(WaitUntil([&] { return frm.findChild<QLabel*>("lblTiles")->text().startsWith("7.200 von"); }));
    ExpectAgree(frm, "progressTeil", "lblTeilTiles");
    ExpectAgree(frm, "progressGesamt", "lblTiles");

    // Set directly, the bar and its count change together, with no wait.
    for (int value : {5, 0, 16}) {
        frm.SetProgressTeilValue(value);
        ExpectAgree(frm, "progressTeil", "lblTeilTiles");
    }
    frm.InitProgressTeil("", 6);
    ExpectAgree(frm, "progressTeil", "lblTeilTiles");

    // a new run starts from its own phases again
    frm.Reset();
    frm.InitProgressGesamt("", 4);
    frm.StepProgressGesamt(2);
    EXPECT_EQ(frm.findChild<QProgressBar*>("progressGesamt")->text(), "50%");
}

TEST(frmProgress, ALongTimeLeftIsNeverCutOff) {
    TfrmProgress frm;
    frm.show();
    frm.InitProgressTeil("", 100);
    frm.Tiles(0, 91627017570ull);
    QElapsedTimer clock;
    clock.start();
    WaitUntil([&] { return clock.elapsed() > 700; }); // a rate needs half a second
    frm.Tiles(1, 91627017570ull);
    auto* line = frm.findChild<QLabel*>("lblTiles");
    ASSERT_TRUE(WaitUntil([&] { return line->text().startsWith("1 von"); }));
    EXPECT_TRUE(frm.TilesText().contains("noch etwa")) << frm.TilesText();
    EXPECT_EQ(line->toolTip(), frm.TilesText());
    EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->contentsRect().width()) << line->text();
}

} // namespace

// A retry is read whole beside the count, also once a time left is known.
TEST(frmProgress, ARetryIsReadWholeBesideARateAndTimeLeft) {
    TfrmProgress frm;
    frm.show();
    frm.InitProgressTeil("", 1118);
    frm.Tiles(0, 369670);
    QElapsedTimer clock;
    clock.start();
    WaitUntil([&] { return clock.elapsed() > 700; }); // a rate needs half a second
    frm.Tiles(160, 369670);
    auto* line = frm.findChild<QLabel*>("lblTiles");
    ASSERT_TRUE(WaitUntil([&] { return line->text().contains("noch etwa"); })) << line->text();
    frm.Wiederholung(2, 4, 2000, "Verbindung abgelehnt");
    ASSERT_TRUE(WaitUntil([&] { return line->text().contains("Versuch"); }));
    EXPECT_TRUE(line->text().startsWith("160 von 369.670 Tiles – Versuch 2 von 4 in 2 s")) << line->text();
    EXPECT_TRUE(line->toolTip().contains("Verbindung abgelehnt"));
}
