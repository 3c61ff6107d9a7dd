#include "ui/UfrmProgress.h"

#include "TestSupport.h"

#include <QCoreApplication>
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

} // namespace
