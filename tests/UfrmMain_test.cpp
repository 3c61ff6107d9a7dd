#include "ui/UfrmMain.h"

#include "TestSupport.h"

#include <QTabWidget>

namespace {

TEST(frmMain, ShowsTheCaptionAndTheFourTabsInOrder) {
    TfrmMain frm;
    frm.show();
    EXPECT_EQ(frm.windowTitle(), "Orbana Konfiguration");
    auto* tabs = frm.findChild<QTabWidget*>("pagectlMain");
    ASSERT_NE(tabs, nullptr);
    const QStringList names = {"tabAllgemein", "tabMaps", "tabSuche", "tabStart"};
    const QStringList captions = {"Allgemeine Einstellungen", "Installierte Kartensätze", "Anzeige-Einstellungen",
                                  "Startoptionen"};
    ASSERT_EQ(tabs->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tabs->widget(i)->objectName(), names[i]);
        EXPECT_EQ(tabs->tabText(i), captions[i]);
    }
    EXPECT_EQ(frm.Konfig().Kartensaetze().size(), 1u);
}

} // namespace
