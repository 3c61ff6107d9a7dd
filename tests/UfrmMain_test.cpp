#include "ui/UfrmMain.h"

#include "Bilder.h"
#include "ScriptedPrompt.h"
#include "TestSupport.h"
#include "MapDrag.h"
#include "ui/Kartenansicht.h"
#include "ui/UfrmKarteWaehlen.h"
#include "ui/Edits.h"
#include "ui/Forms.h"

#include <QSettings>
#include "ui/UfrmCheckKonfig.h"
#include "ui/UfrmKartensatz.h"
#include "ui/UfrmMapCacheConfig.h"
#include "ui/UfrmProgress.h"
#include "ui/UfrmPaket.h"
#include "base/DateiArbeiter.h"
#include "transfer/KartensatzPaket.h"
#include "transfer/TransferProgress.h"
#include <QBuffer>
#include <QImage>
#include <QRadioButton>
#include <QSpinBox>
#include <QThread>
#include <atomic>
#include <QPointer>

#include <QAbstractSpinBox>
#include <QAction>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QIcon>
#include <QScreen>
#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <unistd.h>
#include <csignal>
#include <sys/resource.h>

namespace {

// The main window on a program folder of its own, with scripted boxes.
class MainWindow : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<TEnvGuard> programDir;
    std::unique_ptr<TLocaleGuard> locale;
    TScriptedPrompt prompt;
    std::unique_ptr<TfrmMain> frm;

    void SetUp() override {
        programDir = std::make_unique<TEnvGuard>("ORBANA_PROGRAM_DIR", dir.path().toUtf8());
        locale = std::make_unique<TLocaleGuard>(QLocale::English, QLocale::UnitedStates);
        EditorSettings().clear(); // each test starts as on a new machine
    }
    void TearDown() override {
        if (frm) {
            frm->setAttribute(Qt::WA_DeleteOnClose, false);
            frm.reset();
        }
    }

    QString File(const QString& name = "orbana.xml") { return dir.filePath(name); }

    // Starts the window as the program does: shown, then the file is read.
    void Start() {
        frm = std::make_unique<TfrmMain>();
        frm->show();
        QCoreApplication::processEvents();
    }
    void StartWith(const char* fixture) {
        ASSERT_TRUE(QFile::copy(TestData(fixture), File()));
        QFile::setPermissions(File(), QFile::ReadOwner | QFile::WriteOwner);
        Start();
    }

    template <typename T> T* W(const char* name) {
        T* w = frm->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QAction* A(const char* name) { return W<QAction>(name); }
    QTreeWidget* List() { return W<QTreeWidget>("lstKarten"); }
    void Select(int row) { List()->setCurrentItem(List()->topLevelItem(row)); }
    QStringList Row(int row) {
        QStringList texts;
        for (int c = 0; c < 5; ++c)
            texts << List()->topLevelItem(row)->text(c);
        return texts;
    }
};

TEST_F(MainWindow, StartWithoutAFileWarnsShowsDefaultsAndLeavesWithoutQuestion) {
    Start();
    ASSERT_EQ(prompt.Boxes.size(), 1u);
    const TMessageRequest& box = prompt.Boxes[0];
    EXPECT_EQ(box.Text, "Die Konfigurationsdatei \"Orbana.xml\" konnte im Installationsordner nicht gefunden werden. "
                        "Es wurden die Standardwerte geladen.");
    EXPECT_EQ(box.Caption, "Konfigurationsdatei");
    EXPECT_EQ(box.Icon, TPromptIcon::Warning);
    EXPECT_EQ(box.Buttons, pbOk);
    EXPECT_EQ(W<QTabWidget>("pagectlMain")->currentIndex(), 0);
    EXPECT_EQ(W<QLineEdit>("txtQuonServerName")->text(), "localhost");
    EXPECT_EQ(W<TIntEdit>("txtQuonServerPort")->value(), 2200);
    EXPECT_EQ(List()->topLevelItemCount(), 1);
    EXPECT_FALSE(frm->Changed());

    EXPECT_TRUE(frm->close());
    EXPECT_EQ(prompt.Boxes.size(), 1u);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(MainWindow, ABrokenMapSetIsReportedInAPlainBoxAtStart) {
    StartWith("orbana_realistic.xml");
    ASSERT_EQ(prompt.Boxes.size(), 2u);
    EXPECT_EQ(prompt.Boxes[0].Caption, "Orbana Konfiguration");
    EXPECT_EQ(prompt.Boxes[0].Icon, TPromptIcon::None);
    EXPECT_TRUE(prompt.Boxes[0].Text.startsWith("Der Kartensatz \"Kaputt\" ist aktuell fehlerhaft konfiguriert: "));
    EXPECT_TRUE(prompt.Boxes[1].Text.startsWith("Der externe Layer \"\""));
    EXPECT_EQ(List()->topLevelItemCount(), 2);
    EXPECT_EQ(W<QLineEdit>("txtProxyServerPass")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(W<QLineEdit>("txtProxyServerPass")->text(), "proxypass");
}

TEST_F(MainWindow, ZoomChoosersMapMinusOneToNoChange) {
    Start();
    frm->Konfig().SetZoomSuche(-1);
    frm->Konfig().SetZoomShowKibo(0);
    frm->ShowKonfig();
    auto* cmbSuche = W<QComboBox>("cmbZoomSuche");
    auto* cmbKibo = W<QComboBox>("cmbZoomKibo");
    EXPECT_EQ(cmbSuche->currentText(), "Zoom-Level nicht verändern");
    EXPECT_EQ(W<TIntEdit>("txtZoomSuche")->value(), 12);
    EXPECT_FALSE(W<TIntEdit>("txtZoomSuche")->isEnabled());
    EXPECT_EQ(cmbKibo->currentText(), "Fester Zoom-Level");
    EXPECT_EQ(W<TIntEdit>("txtZoomKibo")->value(), 0);
    EXPECT_TRUE(W<TIntEdit>("txtZoomKibo")->isEnabled());
    frm->CollectKonfig();
    EXPECT_EQ(frm->Konfig().ZoomSuche(), -1);
    EXPECT_EQ(frm->Konfig().ZoomShowKibo(), 0);

    cmbSuche->setCurrentIndex(1);
    EXPECT_TRUE(W<TIntEdit>("txtZoomSuche")->isEnabled());
    W<TIntEdit>("txtZoomSuche")->setValue(16);
    cmbKibo->setCurrentIndex(-1); // nothing chosen
    frm->CollectKonfig();
    EXPECT_EQ(frm->Konfig().ZoomSuche(), 16);
    EXPECT_EQ(frm->Konfig().ZoomShowKibo(), -1);
}

TEST_F(MainWindow, ProxyAndLogonBoxesEnableAndCollect) {
    Start();
    frm->Konfig().ProxyServer = {"proxy.intern", "", "alt", 3128};
    frm->Konfig().QuonServer = {"quon", "disponent", "geheim", 2200};
    frm->ShowKonfig();
    auto* chkProxy = W<QCheckBox>("chkProxyServer");
    auto* chkLogon = W<QCheckBox>("chkProxyServerLogon");
    EXPECT_TRUE(chkProxy->isChecked());
    EXPECT_FALSE(chkLogon->isChecked());
    EXPECT_TRUE(chkLogon->isEnabled());
    EXPECT_EQ(W<QLineEdit>("txtProxyServerUser")->text(), "");
    EXPECT_EQ(W<QLineEdit>("txtProxyServerPass")->text(), "");
    EXPECT_FALSE(W<QLineEdit>("txtProxyServerUser")->isEnabled());
    EXPECT_FALSE(W<QLineEdit>("txtProxyServerPass")->isEnabled());

    chkLogon->click();
    EXPECT_TRUE(W<QLineEdit>("txtProxyServerUser")->isEnabled());
    W<QLineEdit>("txtProxyServerUser")->setText("karten");
    W<QLineEdit>("txtProxyServerPass")->setText("pw");
    frm->CollectKonfig();
    EXPECT_EQ(frm->Konfig().ProxyServer.Username, "karten");
    EXPECT_EQ(frm->Konfig().ProxyServer.Password, "pw");

    chkProxy->click();
    EXPECT_FALSE(W<QLineEdit>("txtProxyServerName")->isEnabled());
    EXPECT_FALSE(W<TIntEdit>("txtProxyServerPort")->isEnabled());
    EXPECT_FALSE(chkLogon->isEnabled());
    EXPECT_FALSE(W<QLineEdit>("txtProxyServerUser")->isEnabled());
    frm->CollectKonfig();
    EXPECT_EQ(frm->Konfig().ProxyServer.Server, "");
    EXPECT_EQ(frm->Konfig().ProxyServer.Port, 80);
    EXPECT_EQ(frm->Konfig().ProxyServer.Username, "");
    EXPECT_EQ(frm->Konfig().ProxyServer.Password, "");

    EXPECT_TRUE(W<QCheckBox>("chkQuonServerLogonAuto")->isChecked());
    W<QCheckBox>("chkQuonServerLogonAuto")->click();
    EXPECT_FALSE(W<QLineEdit>("txtQuonServerUser")->isEnabled());
    frm->CollectKonfig();
    EXPECT_EQ(frm->Konfig().QuonServer.Username, "");
    EXPECT_EQ(frm->Konfig().QuonServer.Password, "");
}

TEST_F(MainWindow, DownloadAreaIsStoredInOrderAndStartLayersSorted) {
    Start();
    W<TRealEdit>("txtDownloadPos1Lat")->setValue(52);
    W<TRealEdit>("txtDownloadPos2Lat")->setValue(48);
    W<TRealEdit>("txtDownloadPos1Lon")->setValue(9.5);
    W<TRealEdit>("txtDownloadPos2Lon")->setValue(8.25);
    W<TIntEdit>("txtDownloadZoomMin")->setValue(14);
    W<TIntEdit>("txtDownloadZoomMax")->setValue(10);
    frm->CollectKonfig();
    const auto& d = frm->Konfig().DownloadDefault;
    EXPECT_EQ(d.Min.dLAT, 48);
    EXPECT_EQ(d.Max.dLAT, 52);
    EXPECT_EQ(d.Min.dLON, 8.25);
    EXPECT_EQ(d.Max.dLON, 9.5);
    EXPECT_EQ(d.Min.iZoom, 10);
    EXPECT_EQ(d.Max.iZoom, 14);
    frm->ShowKonfig();
    EXPECT_EQ(W<TRealEdit>("txtDownloadPos1Lat")->value(), 48);
    EXPECT_EQ(W<TRealEdit>("txtDownloadPos1Lat")->text(), "48");

    frm->Konfig().AddOrUpdateLayerStartInformation("Wachen", true);
    frm->Konfig().AddOrUpdateLayerStartInformation("Atemschutz", true);
    // German collation without case: umlauts with their base letters
    frm->Konfig().AddOrUpdateLayerStartInformation(QString::fromUtf8("Übungen"), false);
    frm->Konfig().AddOrUpdateLayerStartInformation(QString::fromUtf8("ärzte"), false);
    frm->Konfig().AddOrUpdateLayerStartInformation("zentrale", false);
    frm->ShowKonfig();
    auto* layers = W<QListWidget>("lstStartLayer");
    QStringList shown;
    for (int i = 0; i < layers->count(); ++i)
        shown << layers->item(i)->text() + (layers->item(i)->checkState() == Qt::Checked ? "=1" : "=0");
    EXPECT_EQ(shown, QStringList({QString::fromUtf8("ärzte=0"), "Atemschutz=1", "Einsatzmittel=0", "Einsatzstellen=0",
                                  "Hydranten=0", "Objekte=0", "Sperrungen=0", QString::fromUtf8("Übungen=0"),
                                  "Wachen=1", "zentrale=0"}));
    layers->findItems("Hydranten", Qt::MatchExactly)[0]->setCheckState(Qt::Checked);
    frm->CollectKonfig();
    EXPECT_TRUE(frm->Konfig().GetLayerStartOptionByName("Hydranten")->ShowOnStart);
    EXPECT_EQ(frm->Konfig().LayerStartOptions().size(), 10u);
}

TEST_F(MainWindow, MapSetListTextsAndButtonRules) {
    Start();
    auto& sets = frm->Konfig().Kartensaetze();
    auto offline = std::make_unique<TMorlanMapKartensatz>();
    offline->SetID(1);
    offline->SetNAME("Aus");
    offline->SetForceOfflineOSM(true);
    offline->SetCacheServer("/srv/cache");
    offline->SetForceOfflineCacheServer(true);
    offline->SetAktiv(false);
    sets.push_back(std::move(offline));
    auto lokal = std::make_unique<TMorlanMapKartensatz>();
    lokal->SetID(2);
    lokal->SetNAME("Lokal");
    lokal->SetCacheLokal("/var/cache/k");
    sets.push_back(std::move(lokal));
    sets[0]->SetID(0);
    frm->ShowKonfig();

    EXPECT_EQ(Row(0), QStringList({"Kartensatz -1", TMorlanMapKartensatz::DefaultOSMServer, "---", "---", "aktiv"}));
    EXPECT_EQ(Row(1), QStringList({"Aus", "[OFFLINE]", "---", "---", "deaktiviert"}));
    EXPECT_EQ(Row(2), QStringList({"Lokal", TMorlanMapKartensatz::DefaultOSMServer, "/var/cache/k/", "---", "aktiv"}));
    // Sized to their content, none so wide that it pushes the others away.
    for (int c = 0; c < 5; ++c) {
        EXPECT_GE(List()->columnWidth(c), std::min(320, List()->fontMetrics().horizontalAdvance(Row(2)[c])));
        EXPECT_LE(List()->columnWidth(c), 320);
    }

    EXPECT_FALSE(A("btnMapDelete")->isEnabled());
    Select(0);
    EXPECT_FALSE(A("btnMapDelete")->isEnabled());
    EXPECT_FALSE(A("btnMapEdit")->isEnabled());
    EXPECT_FALSE(A("btnCacheBuild")->isEnabled());
    Select(1); // a server cache path, switched off, still counts
    EXPECT_TRUE(A("btnMapDelete")->isEnabled());
    EXPECT_TRUE(A("btnMapEdit")->isEnabled());
    EXPECT_TRUE(A("btnCacheBuild")->isEnabled());
    List()->clearSelection();
    EXPECT_FALSE(A("btnMapEdit")->isEnabled());
    EXPECT_FALSE(A("btnCacheBuild")->isEnabled());
}

// The user must see which map set the commands will act on.
TEST_F(MainWindow, ASelectedRowShowsItsText) {
    Start();
    frm->Konfig().Kartensaetze()[0]->SetNAME("Stadtplan Innenstadt");
    frm->ShowKonfig();
    auto* tabs = W<QTabWidget>("pagectlMain");
    tabs->setCurrentIndex(tabs->indexOf(List()->parentWidget()));
    Select(0);
    QTreeWidgetItem* item = List()->topLevelItem(0);
    ASSERT_TRUE(item->isSelected());
    const QRect cell = List()->visualItemRect(item).intersected(QRect(0, 0, List()->columnWidth(0), 1000));
    const QImage row = List()->viewport()->grab(cell).toImage();
    // the selection background is the commonest colour; the text is drawn in another
    QHash<QRgb, int> colours;
    for (int y = 0; y < row.height(); ++y)
        for (int x = 0; x < row.width(); ++x)
            ++colours[row.pixel(x, y)];
    QRgb background = 0;
    for (auto it = colours.begin(); it != colours.end(); ++it)
        if (it.value() > colours.value(background))
            background = it.key();
    EXPECT_EQ(QColor(background), List()->palette().color(QPalette::Active, QPalette::Highlight));
    int text = 0;
    for (auto it = colours.begin(); it != colours.end(); ++it)
        if (qGray(it.key()) > qGray(background) + 60 || qGray(it.key()) < qGray(background) - 60)
            text += it.value();
    EXPECT_GT(text, 40) << "no text pixels in the selected row";
}

TEST_F(MainWindow, DeletingTheFirstRowIsRefusedOthersAfterAQuestion) {
    StartWith("orbana_realistic.xml");
    prompt.Boxes.clear();
    Select(0);
    frm->btnMapDeleteClick(); // even when the button were enabled
    ASSERT_EQ(prompt.Boxes.size(), 1u);
    EXPECT_EQ(prompt.Boxes[0].Text, "Sie können den ersten Kartensatz nicht löschen.");
    EXPECT_EQ(prompt.Boxes[0].Caption, "Kartensatz löschen");
    EXPECT_EQ(prompt.Boxes[0].Icon, TPromptIcon::Error);
    EXPECT_EQ(frm->Konfig().Kartensaetze().size(), 2u);

    Select(1);
    prompt.Answers = {pbNo, pbYes};
    A("btnMapDelete")->trigger();
    EXPECT_EQ(prompt.LastText(), "Wollen Sie den Kartensatz \"Feuerwehrkarte\" wirklich löschen?");
    EXPECT_EQ(prompt.Boxes.back().DefaultButton, pbNo);
    EXPECT_EQ(prompt.Boxes.back().Icon, TPromptIcon::Question);
    EXPECT_EQ(frm->Konfig().Kartensaetze().size(), 2u);
    EXPECT_FALSE(frm->Changed());
    A("btnMapDelete")->trigger();
    EXPECT_EQ(frm->Konfig().Kartensaetze().size(), 1u);
    EXPECT_EQ(List()->topLevelItemCount(), 1);
    EXPECT_TRUE(frm->Changed());
}

TEST_F(MainWindow, SavingKeepsABackupOfThePreviousFile) {
    StartWith("orbana_realistic.xml");
    const QByteArray original = ReadTextFile(File());
    W<QLineEdit>("txtQuonServerName")->setText("erste.aenderung");
    frm->mnuSpeichernClick();
    EXPECT_EQ(ReadTextFile(File() + ".bak"), original);
    const QByteArray first = ReadTextFile(File());
    EXPECT_TRUE(first.contains("<name>erste.aenderung</name>"));
    W<QLineEdit>("txtQuonServerName")->setText("zweite.aenderung");
    A("btnSpeichern")->trigger();
    EXPECT_EQ(ReadTextFile(File() + ".bak"), first);
    EXPECT_TRUE(ReadTextFile(File()).contains("<name>zweite.aenderung</name>"));
    EXPECT_FALSE(frm->Changed());
}

TEST_F(MainWindow, ABackupThatCannotBeMadeIsReportedBeforeAnythingIsWritten) {
    StartWith("orbana_realistic.xml");
    const QByteArray original = ReadTextFile(File());
    ASSERT_TRUE(QDir().mkdir(File() + ".bak")); // a folder in the backup's place
    W<QLineEdit>("txtQuonServerName")->setText("geaendert");
    prompt.Boxes.clear();
    prompt.Answers = {pbNo};
    EXPECT_FALSE(frm->SaveKonfig());
    ASSERT_EQ(prompt.Boxes.size(), 1u);
    EXPECT_TRUE(prompt.Boxes[0].Text.startsWith("Die Sicherungskopie \"" + File() + ".bak\" konnte nicht angelegt "
                                                 "werden:\r\n"))
        << prompt.Boxes[0].Text;
    EXPECT_TRUE(prompt.Boxes[0].Text.endsWith("Wollen Sie die Konfiguration trotzdem speichern?"));
    EXPECT_EQ(prompt.Boxes[0].DefaultButton, pbNo);
    EXPECT_EQ(ReadTextFile(File()), original);

    prompt.Answers = {pbYes};
    EXPECT_TRUE(frm->SaveKonfig());
    EXPECT_TRUE(ReadTextFile(File()).contains("<name>geaendert</name>"));
}

// Typed values would be lost on leaving: they count as unsaved changes.
TEST_F(MainWindow, TypingAsksToSaveOnLeavingAddingDoesToo) {
    StartWith("orbana_realistic.xml");
    const QByteArray original = ReadTextFile(File());
    EXPECT_EQ(frm->windowTitle(), "Orbana Konfiguration");
    W<QLineEdit>("txtProxyServerName")->setText("anderer.proxy");
    EXPECT_TRUE(frm->Changed());
    EXPECT_EQ(frm->windowTitle(), "Orbana Konfiguration *");
    prompt.Answers = {pbCancel};
    EXPECT_FALSE(frm->close());
    EXPECT_EQ(prompt.Boxes.back().Caption, "Beenden");
    // typed back as it was: nothing to save
    W<QLineEdit>("txtProxyServerName")->setText("proxy.leitstelle.local");
    EXPECT_FALSE(frm->Changed());
    EXPECT_EQ(frm->windowTitle(), "Orbana Konfiguration");
    W<TIntEdit>("txtHomePositionZoom")->setValue(3);
    prompt.Answers = {pbYes};
    EXPECT_TRUE(frm->close());
    EXPECT_TRUE(ReadTextFile(File()).contains("<zoom>3</zoom>"));
    EXPECT_FALSE(frm->Changed());
    ASSERT_TRUE(QFile::remove(File()));
    ASSERT_TRUE(QFile::copy(TestData("orbana_realistic.xml"), File()));
    QFile::setPermissions(File(), QFile::ReadOwner | QFile::WriteOwner);

    frm->show();
    OnNextModal([](QDialog* d) { d->findChild<QPushButton*>("cmdSpeichern")->click(); });
    A("btnMapAdd")->trigger();
    EXPECT_TRUE(frm->Changed());
    ASSERT_EQ(frm->Konfig().Kartensaetze().size(), 3u);
    EXPECT_EQ(frm->Konfig().Kartensaetze()[2]->ID(), 2);
    EXPECT_EQ(Row(2)[0], "Neuer Kartensatz");

    prompt.Answers = {pbCancel};
    EXPECT_FALSE(frm->close());
    const TMessageRequest& box = prompt.Boxes.back();
    EXPECT_EQ(box.Text, "Sie haben die Konfiguration noch nicht gespeichert. \r\n"
                        "Wollen Sie die Daten vor dem Beenden des Programms speichern?");
    EXPECT_EQ(box.Caption, "Beenden");
    EXPECT_EQ(box.Buttons, pbYes | pbNo | pbCancel);
    EXPECT_TRUE(box.Topmost);
    prompt.Answers = {pbNo};
    EXPECT_TRUE(frm->close());
    EXPECT_EQ(ReadTextFile(File()), original);
}

TEST_F(MainWindow, CancellingTheNewMapSetChangesNothing) {
    Start();
    OnNextModal([](QDialog* d) { d->findChild<QPushButton*>("cmdAbbrechen")->click(); });
    A("btnMapAdd")->trigger();
    EXPECT_EQ(frm->Konfig().Kartensaetze().size(), 1u);
    EXPECT_EQ(List()->topLevelItemCount(), 1);
    EXPECT_FALSE(frm->Changed());
}

TEST_F(MainWindow, ReloadAndImportAskBeforeReplacingTypedValues) {
    StartWith("orbana_realistic.xml");
    ASSERT_TRUE(QFile::copy(File(), File("kopie.orbana.conf")));
    W<QLineEdit>("txtQuonServerName")->setText("getippt");
    prompt.Boxes.clear();
    prompt.Answers = {pbCancel};
    frm->mniKonfigurationLadenClick();
    ASSERT_EQ(prompt.Boxes.size(), 1u);
    EXPECT_EQ(prompt.Boxes[0].Text, "Sie haben die Konfiguration noch nicht gespeichert. \r\n"
                                    "Wollen Sie die Daten vor dem Neueinlesen speichern?");
    EXPECT_EQ(prompt.Boxes[0].Buttons, pbYes | pbNo | pbCancel);
    EXPECT_EQ(W<QLineEdit>("txtQuonServerName")->text(), "getippt");

    prompt.Choices = {File("kopie.orbana.conf")};
    prompt.Answers = {pbCancel};
    frm->mnuImportKonfigClick();
    EXPECT_EQ(prompt.Boxes.back().Text, "Sie haben die Konfiguration noch nicht gespeichert. \r\n"
                                        "Wollen Sie die Daten vor dem Importieren speichern?");
    EXPECT_EQ(W<QLineEdit>("txtQuonServerName")->text(), "getippt");

    prompt.Answers = {pbNo};
    frm->mniKonfigurationLadenClick();
    EXPECT_EQ(W<QLineEdit>("txtQuonServerName")->text(), "quon.leitstelle.local");
    EXPECT_FALSE(frm->Changed());
    prompt.Boxes.clear();
    prompt.Answers = {pbNo};
    frm->mniKonfigurationLadenClick(); // nothing typed: only broken-item reports, no question
    for (const auto& b : prompt.Boxes)
        EXPECT_NE(b.Buttons, pbYes | pbNo | pbCancel);
    prompt.Answers.clear();
}

TEST_F(MainWindow, ASaveThatFailsOnLeavingKeepsTheWindowOpen) {
    Start();
    QDir().mkdir(File()); // "orbana.xml" is a folder: nothing can be written
    prompt.Answers = {pbYes};
    frm->mnuResetClick();
    EXPECT_EQ(prompt.Boxes.back().Text, "Wollen Sie die Konfiguration wirklich zurücksetzen?\r\n"
                                        "Alle benutzerdefinierten Einstellungen gehen dabei verloren!");
    EXPECT_TRUE(frm->Changed());
    prompt.Answers = {pbYes};
    EXPECT_FALSE(frm->close());
    const TMessageRequest& err = prompt.Boxes.back();
    EXPECT_TRUE(err.Text.startsWith("Beim Speichern der Konfiguration ist ein Fehler aufgetreten:\r\n")) << err.Text;
    EXPECT_EQ(err.Caption, "Fehler");
    EXPECT_EQ(err.Icon, TPromptIcon::Error);
    EXPECT_TRUE(frm->isVisible());
    EXPECT_TRUE(frm->Changed());
    prompt.Answers = {pbNo};
    EXPECT_TRUE(frm->close());
}

TEST_F(MainWindow, AnImportThatFailsKeepsTheConfiguration) {
    StartWith("orbana_realistic.xml");
    ASSERT_TRUE(WriteTextFile(File("kaputt.orbana.conf"), "<Orbana version=\"4.7\"><maps/></Orbana>"));
    TMapKonfiguration* before = &frm->Konfig();
    prompt.Choices = {"", File("kaputt.orbana.conf")};
    frm->mnuImportKonfigClick(); // cancelled chooser
    EXPECT_EQ(prompt.Choosers.back().Title, "Orbana Konfiguration importieren");
    EXPECT_EQ(prompt.Choosers.back().Filter,
              "Orbana-Konfiguration (*.orbana.conf)|*.orbana.conf|Alle Dateien (*.*)|*.*");
    prompt.Answers = {pbYes};
    frm->mnuImportKonfigClick();
    EXPECT_EQ(prompt.Boxes[prompt.Boxes.size() - 2].Text,
              "Wollen Sie die Konfiguration aus \"" + File("kaputt.orbana.conf") +
                  "\" wirklich importieren?\r\nVorhandene Daten werden dabei überschrieben!");
    EXPECT_EQ(prompt.LastText(), "Beim Importieren der Konfiguration ist ein Fehler aufgetreten:\r\n"
                                 "XML-Datenfehler: Konfiguration Quonserver nicht gefunden");
    EXPECT_EQ(&frm->Konfig(), before);
    EXPECT_EQ(frm->Konfig().QuonServer.Server, "quon.leitstelle.local");
    EXPECT_FALSE(frm->Changed());

    // a good import replaces the configuration and marks it changed
    TMapKonfiguration other;
    other.QuonServer.Server = "importiert";
    ASSERT_TRUE(other.SpeicherKonfiguration(File("gut.orbana.conf")));
    prompt.Choices = {File("gut.orbana.conf")};
    prompt.Answers = {pbYes};
    frm->mnuImportKonfigClick();
    EXPECT_EQ(W<QLineEdit>("txtQuonServerName")->text(), "importiert");
    EXPECT_TRUE(frm->Changed());
}

TEST_F(MainWindow, ExportWritesTheConfigurationAsLastCollected) {
    Start();
    W<QLineEdit>("txtQuonServerName")->setText("nur.getippt");
    prompt.Choices = {File("export.orbana.conf")};
    frm->mnuExportKonfigClick();
    EXPECT_EQ(prompt.Choosers.back().Title, "Orbana Konfiguration exportieren");
    const QByteArray exported = ReadTextFile(File("export.orbana.conf"));
    EXPECT_TRUE(exported.contains("<name>localhost</name>"));
    EXPECT_FALSE(exported.contains("nur.getippt"));
    EXPECT_TRUE(frm->Changed()); // typed, not saved
}

// ---- The map set editor ----

class MapSetEditor : public MainWindow {
protected:
    TfrmKartensatz* Editor() { return frm->frmKartensatz(); }
    template <typename T> T* E(const char* name) {
        T* w = Editor()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString ErrorBox(const QString& message) {
        return "Bei den von Ihnen eingegebenen Daten liegt ein Fehler vor:\r\n\r\n" + message +
               "\r\n\r\nBitte beheben Sie den Fehler bevor Sie fortfahren.";
    }
};

TEST_F(MapSetEditor, ChecksRunInOrderAndAdjustTheAddresses) {
    Start();
    prompt.Boxes.clear();
    TMorlanMapKartensatz k;
    k.SetID(3);
    OnNextModal([&](QDialog*) {
        auto* name = E<QLineEdit>("txtBezeichnung");
        auto* server = E<QLineEdit>("txtTileServer");
        auto* speichern = E<QPushButton>("cmdSpeichern");
        name->clear();
        server->setText("karten.intern-net/tiles");
        speichern->click();
        EXPECT_EQ(prompt.LastText(), ErrorBox("Sie müssen dem Datensatz einen Namen geben"));
        EXPECT_EQ(prompt.Boxes.back().Caption, "Konfigurationsfehler");
        EXPECT_EQ(prompt.Boxes.back().Icon, TPromptIcon::Error);
        EXPECT_EQ(server->text(), "karten.intern-net/tiles"); // not looked at yet

        name->setText("Neu");
        speichern->click();
        EXPECT_EQ(server->text(), "http://karten.intern-net/tiles/");
        EXPECT_EQ(prompt.LastText(), ErrorBox("Formatierung der Adresse des OSM-Servers fehlerhaft"));

        server->setText("HTTPS://karten.intern/tiles");
        E<QCheckBox>("chkOverlayServer")->click();
        E<QLineEdit>("txtOverlayServer")->setText("overlay.intern");
        E<QCheckBox>("chkTileServer")->click();
        speichern->click();
        EXPECT_EQ(E<QLineEdit>("txtOverlayServer")->text(), "http://overlay.intern/");
        EXPECT_EQ(prompt.LastText(), ErrorBox("Wenn Sie einen OSM-Overlay-Server definieren, muss auch ein "
                                              "OSM-Server definiert sein."));
        E<QCheckBox>("chkTileServer")->click();
        speichern->click();
        EXPECT_EQ(server->text(), "HTTPS://karten.intern/tiles/");
        EXPECT_EQ(prompt.Boxes.size(), 3u);
        EXPECT_FALSE(Editor()->isVisible()); // closed with OK after the third box
    });
    EXPECT_EQ(Editor()->ShowModal(k), TfrmKartensatz::mrOk);
    EXPECT_EQ(k.NAME(), "Neu");
    EXPECT_EQ(k.OSMServer(), "HTTPS://karten.intern/tiles/");
    EXPECT_EQ(k.OverlayServer(), "http://overlay.intern/");
    EXPECT_FALSE(k.ForceOfflineOSM());
}

// An address kept behind an unticked box is still checked by the map set: the
// dialog stays open and the map set is not half-changed.
TEST_F(MapSetEditor, AValueTheMapSetRefusesKeepsTheDialogOpenAndChangesNothing) {
    Start();
    prompt.Boxes.clear();
    TMorlanMapKartensatz k;
    k.SetID(3);
    k.SetNAME("Alt");
    OnNextModal([&](QDialog*) {
        E<QLineEdit>("txtBezeichnung")->setText("Neu");
        E<QLineEdit>("txtTileServer")->setText("ftp://karten.intern/");
        E<QCheckBox>("chkTileServer")->click(); // unticked: the address is kept, not checked by the dialog
        E<QPushButton>("cmdSpeichern")->click();
        EXPECT_EQ(prompt.LastText(), ErrorBox(TMorlanMapKartensatz::MsgOSMServer));
        EXPECT_TRUE(Editor()->isVisible());
        EXPECT_EQ(k.NAME(), "Alt");
        E<QLineEdit>("txtTileServer")->clear();
        E<QPushButton>("cmdSpeichern")->click();
    });
    EXPECT_EQ(Editor()->ShowModal(k), TfrmKartensatz::mrOk);
    EXPECT_EQ(k.NAME(), "Neu");
    EXPECT_EQ(k.OSMServer(), "");

    // a refusal while collecting leaves every field as it was
    TMorlanMapKartensatz m;
    m.SetID(3);
    m.SetNAME("Alt");
    OnNextModal([&](QDialog*) {
        E<QLineEdit>("txtBezeichnung")->setText("Neu");
        E<QLineEdit>("txtTileServer")->setText("ftp://karten.intern/");
        E<QCheckBox>("chkTileServer")->click();
        Editor()->done(QDialog::Accepted);
    });
    EXPECT_THROW(Editor()->ShowModal(m), EOrbanaError);
    EXPECT_EQ(m.NAME(), "Alt");
}

TEST_F(MapSetEditor, BothCachesInOneFolderAreRefused) {
    Start();
    prompt.Boxes.clear();
    TMorlanMapKartensatz k;
    k.SetID(3);
    OnNextModal([&](QDialog*) {
        E<QCheckBox>("chkCacheLokal")->setChecked(true);
        E<QCheckBox>("chkCacheServer")->setChecked(true);
        E<TFolderEdit>("txtCacheLokal")->setText(dir.filePath("cache"));
        E<TFolderEdit>("txtCacheServer")->setText(dir.filePath("cache"));
        E<QPushButton>("cmdSpeichern")->click();
        EXPECT_TRUE(Editor()->isVisible());
        E<TFolderEdit>("txtCacheServer")->setText(dir.filePath("server"));
        E<QPushButton>("cmdSpeichern")->click();
    });
    EXPECT_EQ(Editor()->ShowModal(k), TfrmKartensatz::mrOk);
    ASSERT_EQ(prompt.Boxes.size(), 1u);
    EXPECT_EQ(prompt.Boxes[0].Text, ErrorBox("Lokaler Cache und Server-Cache müssen verschiedene Ordner sein; keiner "
                                             "darf im anderen liegen (\"" + dir.filePath("cache/") + "\", \"" +
                                             dir.filePath("cache/") + "\")."));
    EXPECT_EQ(k.CacheServer(), dir.filePath("server/"));
}

TEST_F(MapSetEditor, SavingUntouchedFieldsChangesNoValue) {
    Start();
    TMorlanMapKartensatz k;
    k.SetID(3);
    k.SetZoomMin(-1);
    k.SetZoomMax(20);
    k.SetLatMin(47.123456789012345);
    k.SetLonMin(-179.99999999999997);
    OnNextModal([&](QDialog*) { E<QPushButton>("cmdSpeichern")->click(); });
    EXPECT_EQ(Editor()->ShowModal(k), TfrmKartensatz::mrOk);
    EXPECT_EQ(k.ZoomMin(), -1);
    EXPECT_EQ(k.ZoomMax(), 20);
    EXPECT_EQ(k.LatMin(), 47.123456789012345);
    EXPECT_EQ(k.LonMin(), -179.99999999999997);

    OnNextModal([&](QDialog*) {
        E<TIntEdit>("txtZoomMax")->setValue(17);
        E<QPushButton>("cmdSpeichern")->click();
    });
    EXPECT_EQ(Editor()->ShowModal(k), TfrmKartensatz::mrOk);
    EXPECT_EQ(k.ZoomMin(), -1);
    EXPECT_EQ(k.ZoomMax(), 17);
}

TEST_F(MapSetEditor, ShowsTheMapSetsOwnMessages) {
    Start();
    TMorlanMapKartensatz k;
    k.SetID(3);
    OnNextModal([&](QDialog*) {
        E<QCheckBox>("chkOverlayServer")->click();
        E<QLineEdit>("txtOverlayServer")->setText("http://over-lay/");
        E<QPushButton>("cmdSpeichern")->click();
        EXPECT_EQ(prompt.LastText(), ErrorBox("Formatierung der Adresse des OSM-Overlay-Server fehlerhaft"));
        TMorlanMapKartensatz probe;
        EXPECT_EQ(ErrorOf([&] { probe.SetOverlayServer("http://over-lay/"); }),
                  "Formatierung der Adresse des OSM-Overlay-Server fehlerhaft");
        E<QPushButton>("cmdAbbrechen")->click();
    });
    EXPECT_EQ(Editor()->ShowModal(k), TfrmKartensatz::mrCancel);
}

// The limits are drawn on a map; an untouched map leaves the typed limits,
// even those beyond the map's edge.
TEST_F(MapSetEditor, LimitsAreDrawnOnAMap) {
    Start();
    TMorlanMapKartensatz k;
    k.SetID(5);
    k.SetOSMServer(""); // grid squares only
    TMapPosition nw, se;
    OnNextModal([&](QDialog*) {
        E<QPushButton>("cmdLimitsKarte")->click();
        TfrmKarteWaehlen* karte = Editor()->frmKarte();
        ASSERT_TRUE(karte && karte->isVisible());
        karte->findChild<QPushButton*>("cmdUebernehmen")->click(); // nothing drawn
        EXPECT_EQ(E<TRealEdit>("txtLatMax")->value(), 90);
        EXPECT_EQ(E<TRealEdit>("txtLonMin")->value(), -180);

        E<QPushButton>("cmdLimitsKarte")->click();
        TKartenansicht* map = karte->Karte();
        map->SetZoomStufe(8);
        map->Zentrieren({50, 8.6});
        const TMapGeometry g{map->size(), 8, {50, 8.6}};
        Drag(map, {40, 30}, {200, 150}); // the tool is on: a plain drag draws
        // A drawn area holds 6 decimals.
        const auto r6 = [](const TMapPosition& p) {
            return TMapPosition{std::round(p.lat * 1e6) / 1e6, std::round(p.lon * 1e6) / 1e6};
        };
        nw = r6(g.At({40, 30}));
        se = r6(g.At({200, 150}));
        karte->findChild<QPushButton*>("cmdUebernehmen")->click();
        EXPECT_FALSE(karte->isVisible());
        EXPECT_NEAR(E<TRealEdit>("txtLatMax")->value(), nw.lat, 1e-9);
        EXPECT_NEAR(E<TRealEdit>("txtLonMin")->value(), nw.lon, 1e-9);
        EXPECT_NEAR(E<TRealEdit>("txtLatMin")->value(), se.lat, 1e-9);
        EXPECT_NEAR(E<TRealEdit>("txtLonMax")->value(), se.lon, 1e-9);

        // Cancelled: the fields stay.
        E<QPushButton>("cmdLimitsKarte")->click();
        Drag(map, {10, 10}, {60, 60});
        karte->findChild<QPushButton*>("cmdAbbrechen")->click();
        EXPECT_NEAR(E<TRealEdit>("txtLatMax")->value(), nw.lat, 1e-9);
        E<QPushButton>("cmdSpeichern")->click();
    });
    EXPECT_EQ(Editor()->ShowModal(k), TfrmKartensatz::mrOk);
    EXPECT_NEAR(k.LatMax(), nw.lat, 1e-9);
    EXPECT_NEAR(k.LonMax(), se.lon, 1e-9);
    EXPECT_TRUE(k.HasCustomLimits());
}

// The window's focus is in `field` (or would be, once the window is active).
bool HoldsFocus(QWidget* window, QWidget* field) {
    QWidget* w = window->focusWidget();
    return w == field || (w && field->isAncestorOf(w));
}

// Types `text` key by key into a number field, as a user would, and leaves it.
void TypeInto(QAbstractSpinBox* field, const QString& text) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
    field->interpretText();
}

// "8.45" and "8,45" mean the same under any regional setting, and a value out
// of range stays as typed, marked, and is refused at its field.
TEST_F(MapSetEditor, TypedNumbersAreTakenAsTypedNeverCut) {
    const struct {
        QLocale::Language language;
        QLocale::Territory territory;
        const char* field;
        const char* typed;
        double value;
        bool refused;
    } cases[] = {
        {QLocale::German, QLocale::Germany, "txtLonMax", "8.45", 8.45, false},
        {QLocale::German, QLocale::Germany, "txtLonMax", "8,45", 8.45, false},
        {QLocale::English, QLocale::UnitedStates, "txtLonMax", "8,45", 8.45, false},
        {QLocale::English, QLocale::UnitedStates, "txtLonMax", "8.45", 8.45, false},
        // Digits grouped as either side writes them: the last sign is the decimal one.
        {QLocale::German, QLocale::Germany, "txtLonMax", "1.000,5", 1000.5, true},
        {QLocale::English, QLocale::UnitedStates, "txtLonMax", "1,000.5", 1000.5, true},
        {QLocale::German, QLocale::Germany, "txtLonMax", "0.000.5", 0.5, false},
        {QLocale::German, QLocale::Germany, "txtLatMax", "200", 200, true},
        {QLocale::German, QLocale::Germany, "txtLonMin", "-181.5", -181.5, true},
        {QLocale::German, QLocale::Germany, "txtZoomMax", "25", 25, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        locale.reset(); // the old guard's reset must come before the new setting
        locale = std::make_unique<TLocaleGuard>(c.language, c.territory);
        if (!frm)
            Start();
        prompt.Boxes.clear();
        TMorlanMapKartensatz k;
        k.SetID(3);
        OnNextModal([&](QDialog*) {
            auto* field = E<QAbstractSpinBox>(c.field);
            TypeInto(field, QString::fromUtf8(c.typed));
            if (auto* real = qobject_cast<TRealEdit*>(field))
                EXPECT_DOUBLE_EQ(real->value(), c.value);
            else
                EXPECT_EQ(qobject_cast<TIntEdit*>(field)->value(), int(c.value));
            // Out of range: red, with the range in its tip, and not saved.
            EXPECT_EQ(field->toolTip().contains("außerhalb des gültigen Bereichs"), c.refused);
            E<QPushButton>("cmdSpeichern")->click();
            if (c.refused) {
                ASSERT_EQ(prompt.Boxes.size(), 1u);
                QLocale shown(c.language, c.territory);
                shown.setNumberOptions(QLocale::OmitGroupSeparator);
                EXPECT_TRUE(prompt.Boxes[0].Text.contains("Der Wert " + shown.toString(c.value, 'g', 15) + " liegt"))
                    << prompt.Boxes[0].Text;
                EXPECT_TRUE(Editor()->isVisible());
                EXPECT_TRUE(HoldsFocus(Editor(), field));
                E<QPushButton>("cmdAbbrechen")->click();
            }
        });
        Editor()->ShowModal(k);
        if (!c.refused) {
            EXPECT_DOUBLE_EQ(k.LonMax(), c.value);
        }
    }
}

// Signs that do not group digits in threes make no number: pasted, such a
// text is refused whole and the field keeps what it had.
TEST_F(MapSetEditor, BadlyGroupedNumbersAreRefusedNotReadAsAnother) {
    locale.reset();
    locale = std::make_unique<TLocaleGuard>(QLocale::German, QLocale::Germany);
    Start();
    TMorlanMapKartensatz k;
    k.SetID(3);
    OnNextModal([&](QDialog*) {
        auto* field = E<TRealEdit>("txtLonMax");
        auto* edit = field->findChild<QLineEdit*>();
        for (const char* pasted : {"12,5.3", "1.5,3", "5,0.3", "50.3.1", "1234.567,8"}) {
            TypeInto(field, "8,5");
            edit->selectAll();
            edit->insert(QString::fromUtf8(pasted));
            field->interpretText();
            EXPECT_EQ(field->value(), 8.5) << pasted;
        }
        E<QPushButton>("cmdAbbrechen")->click();
    });
    Editor()->ShowModal(k);
}

// Limits typed the wrong way round are refused at the lower field.
TEST_F(MapSetEditor, MinimumAboveMaximumIsRefused) {
    Start();
    const struct {
        const char* min;
        const char* minText;
        const char* max;
        const char* maxText;
        const char* message;
    } cases[] = {
        {"txtZoomMin", "17", "txtZoomMax", "10", "Die kleinste Zoomstufe ist größer als der Höchstwert."},
        {"txtLonMin", "84", "txtLonMax", "8.9", "Die westliche Grenze (geogr. Länge min) ist größer als der Höchstwert."},
        {"txtLatMin", "50", "txtLatMax", "-10", "Die südliche Grenze (geogr. Breite min) ist größer als der Höchstwert."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.min);
        prompt.Boxes.clear();
        TMorlanMapKartensatz k;
        k.SetID(3);
        OnNextModal([&](QDialog*) {
            TypeInto(E<QAbstractSpinBox>(c.max), c.maxText);
            TypeInto(E<QAbstractSpinBox>(c.min), c.minText);
            E<QPushButton>("cmdSpeichern")->click();
            ASSERT_EQ(prompt.Boxes.size(), 1u);
            EXPECT_EQ(prompt.Boxes[0].Text, ErrorBox(QString::fromUtf8(c.message)));
            EXPECT_TRUE(HoldsFocus(Editor(), E<QAbstractSpinBox>(c.min)));
            E<QPushButton>("cmdAbbrechen")->click();
        });
        EXPECT_EQ(Editor()->ShowModal(k), TfrmKartensatz::mrCancel);
    }
}

// The first map set's limits are locked: the map shows them but nothing it
// does reaches the fields or the file.
TEST_F(MapSetEditor, LockedLimitsDoNotChangeThroughTheMap) {
    Start();
    TMorlanMapKartensatz k;
    k.SetID(0);
    k.SetOSMServer("");
    k.SetLatMin(-90);
    k.SetLatMax(90);
    k.SetLonMin(-180);
    k.SetLonMax(180);
    OnNextModal([&](QDialog*) {
        EXPECT_FALSE(E<TRealEdit>("txtLatMax")->isEnabled());
        E<QPushButton>("cmdLimitsKarte")->click();
        TfrmKarteWaehlen* karte = Editor()->frmKarte();
        ASSERT_TRUE(karte && karte->isVisible());
        TKartenansicht* map = karte->Karte();
        EXPECT_TRUE(map->Gesperrt());
        EXPECT_FALSE(karte->findChild<QPushButton*>("cmdUebernehmen")->isEnabled());
        const QRectF r = map->BereichRechteck();
        Drag(map, r.center(), r.center() + QPointF(-40, 30));
        Drag(map, {20, 20}, {120, 90});
        karte->accept(); // even a forced accept changes nothing
        E<QPushButton>("cmdSpeichern")->click();
    });
    EXPECT_EQ(Editor()->ShowModal(k), TfrmKartensatz::mrOk);
    EXPECT_EQ(k.LatMin(), -90);
    EXPECT_EQ(k.LatMax(), 90);
    EXPECT_EQ(k.LonMin(), -180);
    EXPECT_EQ(k.LonMax(), 180);
}

// Enter saves wherever the focus is; Escape asks before typed work is lost.
TEST_F(MapSetEditor, EnterSavesAndEscapeAsksBeforeDroppingWork) {
    Start();
    TMorlanMapKartensatz k;
    k.SetID(3);
    k.SetOSMServer("");
    OnNextModal([&](QDialog*) {
        auto* karteButton = E<QPushButton>("cmdLimitsKarte");
        karteButton->setFocus();
        QTest::keyClick(karteButton, Qt::Key_Return);
        EXPECT_TRUE(!Editor()->frmKarte() || !Editor()->frmKarte()->isVisible());
    });
    EXPECT_EQ(Editor()->ShowModal(k), TfrmKartensatz::mrOk);

    // Untouched: Escape closes at once.
    OnNextModal([&](QDialog*) { QTest::keyClick(Editor(), Qt::Key_Escape); });
    prompt.Boxes.clear();
    EXPECT_EQ(Editor()->ShowModal(k), TfrmKartensatz::mrCancel);
    EXPECT_TRUE(prompt.Boxes.empty());

    // Filled in: "Nein" keeps the dialog and the text, "Ja" drops them.
    OnNextModal([&](QDialog*) {
        E<QLineEdit>("txtBezeichnung")->setText("Hochwasser 2026");
        prompt.Answers = {pbNo, pbYes};
        QTest::keyClick(Editor(), Qt::Key_Escape);
        EXPECT_TRUE(Editor()->isVisible());
        EXPECT_EQ(E<QLineEdit>("txtBezeichnung")->text(), "Hochwasser 2026");
        QTest::keyClick(Editor(), Qt::Key_Escape);
    });
    EXPECT_EQ(Editor()->ShowModal(k), TfrmKartensatz::mrCancel);
    ASSERT_EQ(prompt.Boxes.size(), 2u);
    EXPECT_EQ(prompt.Boxes[0].Text, "Wollen Sie Ihre Änderungen am Kartensatz verwerfen?");
    EXPECT_EQ(prompt.Boxes[0].DefaultButton, pbNo);
    EXPECT_NE(k.NAME(), "Hochwasser 2026");
}

// The hint and the cache file pattern are shown in this system's form.
TEST_F(MapSetEditor, PathsAreShownInThisSystemsForm) {
    Start();
    TMorlanMapKartensatz k;
    k.SetID(3);
    OnNextModal([&](QDialog*) {
        EXPECT_FALSE(Editor()->findChild<QLabel*>("lblHinweisPfad")->text().contains("C:\\"));
        EXPECT_EQ(E<QLineEdit>("txtCacheDatei")->text(), "%d/%d/%d.png");
        E<QPushButton>("cmdSpeichern")->click();
    });
    EXPECT_EQ(Editor()->ShowModal(k), TfrmKartensatz::mrOk);
    EXPECT_EQ(k.CacheDateiname(), "%d\\%d\\%d.png"); // stored as the viewer wrote it
}

TEST_F(MapSetEditor, CancelLeavesTheMapSetAsItWas) {
    Start();
    TMorlanMapKartensatz k;
    k.SetID(4);
    k.SetOSMServer("http://a.intern/");
    OnNextModal([&](QDialog* d) {
        E<QLineEdit>("txtBezeichnung")->setText("Anders");
        E<QLineEdit>("txtTileServer")->setText("b.intern");
        E<QPushButton>("cmdSpeichern")->click(); // adds http:// and / before it fails
        EXPECT_EQ(E<QLineEdit>("txtTileServer")->text(), "http://b.intern/");
        E<QCheckBox>("chkAktiv")->click();
        prompt.Answers = {pbYes}; // drop the changes
        d->reject(); // Escape
    });
    EXPECT_EQ(Editor()->ShowModal(k), TfrmKartensatz::mrCancel);
    EXPECT_EQ(k.NAME(), "Kartensatz -1");
    EXPECT_EQ(k.OSMServer(), "http://a.intern/");
    EXPECT_TRUE(k.Aktiv());
}

TEST_F(MapSetEditor, TheFirstMapSetOnlyLetsItsCachesChange) {
    Start();
    TMorlanMapKartensatz k;
    k.SetID(0);
    k.SetCacheServer("/srv/cache");
    k.SetForceOfflineCacheServer(true);
    OnNextModal([&](QDialog* d) {
        d->activateWindow(); // focus changes need the active window
        QCoreApplication::processEvents();
        for (const char* name : {"txtBezeichnung", "txtCopyright", "txtZoomMin", "txtZoomMax", "txtLonMin",
                                 "txtLonMax", "txtLatMin", "txtLatMax", "chkTileServer", "chkOverlayServer",
                                 "txtTileServerDatei", "txtOverlayServerDatei", "txtCacheDatei", "txtOverlayServer",
                                 "txtCacheServer"})
            EXPECT_FALSE(E<QWidget>(name)->isEnabled()) << name;
        for (const char* name : {"txtTileServer", "chkAktiv", "chkCacheLokal", "chkCacheServer"})
            EXPECT_TRUE(E<QWidget>(name)->isEnabled()) << name;
        EXPECT_FALSE(E<QWidget>("txtCacheLokal")->isEnabled()); // its box is unticked
        E<QCheckBox>("chkCacheLokal")->click();
        EXPECT_TRUE(E<QWidget>("txtCacheLokal")->isEnabled());
        auto* lokal = E<TFolderEdit>("txtCacheLokal")->Edit();
        lokal->setText("/var/cache/neu");
        lokal->setFocus();
        E<QLineEdit>("txtTileServer")->setFocus(); // leaving the edit completes the folder
        EXPECT_EQ(lokal->text(), "/var/cache/neu/");
        E<QCheckBox>("chkAktiv")->click();
        E<QPushButton>("cmdSpeichern")->click();
    });
    EXPECT_EQ(Editor()->ShowModal(k), TfrmKartensatz::mrOk);
    EXPECT_EQ(k.CacheLokal(), "/var/cache/neu/");
    EXPECT_FALSE(k.ForceOfflineCacheLokal());
    EXPECT_FALSE(k.Aktiv());
    EXPECT_EQ(k.CacheServer(), "/srv/cache/"); // kept though switched off
    EXPECT_TRUE(k.ForceOfflineCacheServer());
}

TEST_F(MapSetEditor, EditingFromTheListRefreshesTheRow) {
    StartWith("orbana_realistic.xml");
    Select(1);
    OnNextModal([&](QDialog*) {
        E<QCheckBox>("chkCacheLokal")->click(); // untick: the path stays, the list shows "---"
        E<QCheckBox>("chkAktiv")->click();
        E<QPushButton>("cmdSpeichern")->click();
    });
    A("btnMapEdit")->trigger();
    EXPECT_EQ(Row(1)[2], "---");
    EXPECT_EQ(Row(1)[4], "deaktiviert");
    EXPECT_EQ(frm->Konfig().Kartensaetze()[1]->CacheLokal(), "/var/cache/orbana/fw/");
    EXPECT_TRUE(frm->Changed());
}

TEST_F(MapSetEditor, AnEmptyLocalCacheEditStaysEmptyWhenLeft) {
    Start();
    TMorlanMapKartensatz k;
    k.SetID(5);
    OnNextModal([&](QDialog* d) {
        d->activateWindow();
        QCoreApplication::processEvents();
        E<QCheckBox>("chkCacheLokal")->click();
        auto* lokal = E<TFolderEdit>("txtCacheLokal")->Edit();
        lokal->setFocus();
        E<QLineEdit>("txtBezeichnung")->setFocus();
        EXPECT_EQ(lokal->text(), "");
        E<QPushButton>("cmdAbbrechen")->click();
    });
    Editor()->ShowModal(k);
}

} // namespace

namespace {

TEST_F(MainWindow, CheckAndCacheBuildCommandsOpenTheirDialogs) {
    Start();
    frm->frmCheckKonfig()->SetPauseMs(0);
    QString opened;
    OnNextModal([&](QDialog* d) {
        opened = d->objectName();
        auto* close = d->findChild<QPushButton*>("cmdClose");
        WaitUntil([&] { return close->isEnabled(); });
        close->click();
    });
    A("btnPruefen")->trigger();
    EXPECT_EQ(opened, "frmCheckKonfig");

    frm->Konfig().Kartensaetze()[0]->SetCacheLokal(dir.filePath("lokal"));
    frm->ShowKonfig();
    Select(0);
    ASSERT_TRUE(A("btnCacheBuild")->isEnabled());
    W<QLineEdit>("txtQuonServerName")->setText("gesammelt.vor.dem.aufbau");
    OnNextModal([&](QDialog* d) {
        opened = d->objectName() + " " + d->windowTitle();
        d->findChild<QPushButton*>("cmdAbbrechen")->click();
    });
    opened.clear();
    A("btnCacheBuild")->trigger();
    EXPECT_TRUE(frm->frmMapCacheConfig()->isVisible()); // opening returns at once
    WaitUntil([&] { return !frm->frmMapCacheConfig()->isVisible(); });
    EXPECT_EQ(opened, "frmMapCacheConfig Cache für \"Kartensatz -1\" konfigurieren...");
    EXPECT_EQ(frm->Konfig().QuonServer.Server, "gesammelt.vor.dem.aufbau"); // collected first
    EXPECT_TRUE(frm->Changed()); // typed, not saved
}

// Asking ImageMagick for its version may take seconds: the window goes on
// meanwhile, the cache dialog opens once the answer is there (unless another
// dialog was opened meanwhile), and a window that goes ends the asking with
// what it started.
TEST_F(MainWindow, TheCacheDialogWaitsForImageMagickWithoutHoldingTheWindow) {
    QTemporaryDir bin;
    const QString exe = bin.filePath("convert");
    // Answers once the test lets it; its helper's id shows whether it was ended.
    ASSERT_TRUE(WriteTextFile(exe, "#!/bin/sh\n/bin/sleep 60 &\necho $! > \"$0.kind\"\n"
                                   "while [ ! -e \"$0.weiter\" ]; do /bin/sleep 0.02; done\n"
                                   "echo 'Version: ImageMagick 7.1.1-15 Q16'\n"));
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    TEnvGuard path("PATH", bin.path().toUtf8());
    enum { Gehen, Oeffnen, AnderesFenster };
    for (const int fall : {Gehen, Oeffnen, AnderesFenster}) {
        const bool gehen = fall == Gehen;
        QFile::remove(exe + ".kind");
        QFile::remove(exe + ".weiter");
        // A new change time makes the program one not asked before.
        QFile f(exe);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addSecs(60 * (fall + 1)), QFileDevice::FileModificationTime);
        f.close();
        Start();
        auto& k = *frm->Konfig().Kartensaetze()[0];
        k.SetCacheLokal(dir.filePath("lokal"));
        frm->ShowKonfig();
        Select(0);
        ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(exe + ".kind"); }));
        const QString kind = QString::fromLatin1(ReadTextFile(exe + ".kind").trimmed());
        A("btnCacheBuild")->trigger();
        EXPECT_FALSE(frm->frmMapCacheConfig()->isVisible());
        EXPECT_EQ(frm->statusBar()->currentMessage(), "ImageMagick wird gesucht …");
        if (gehen) {
            frm.reset();
            EXPECT_TRUE(WaitUntil([&] {
                const QByteArray stat = ReadTextFile("/proc/" + kind + "/stat");
                return stat.isEmpty() || stat.contains(") Z ");
            })) << "sleep " << kind.toStdString() << " still runs";
            continue;
        }
        TfrmMapCacheConfig* d = frm->frmMapCacheConfig();
        if (fall == AnderesFenster) {
            // The answer comes while the map set is being edited.
            OnNextModal([&](QDialog* editor) {
                ASSERT_TRUE(WriteTextFile(exe + ".weiter", ""));
                EXPECT_TRUE(WaitUntil([&] { return frm->statusBar()->currentMessage().isEmpty(); }));
                EXPECT_FALSE(d->isVisible());
                editor->reject();
            });
            A("btnMapEdit")->trigger();
            QCoreApplication::processEvents();
            EXPECT_FALSE(d->isVisible());
            ::kill(kind.toInt(), SIGKILL);
            continue;
        }
        ASSERT_TRUE(WriteTextFile(exe + ".weiter", ""));
        ASSERT_TRUE(WaitUntil([&] { return d->isVisible(); }));
        EXPECT_EQ(d->findChild<QLabel*>("lblConvertVersion")->text(), "7.1.1-15");
        // Not the library of this machine's installation: convert composes.
        EXPECT_EQ(d->findChild<QLabel*>("lblKomposition")->text(), "Overlays mit convert, ein Aufruf je Tile");
        EXPECT_EQ(frm->statusBar()->currentMessage(), "");
        d->findChild<QPushButton*>("cmdAbbrechen")->click();
        ::kill(kind.toInt(), SIGKILL);
    }
}

// After a cache build has run (to its end, failed or cancelled), nothing is
// left modal and the main window takes clicks again.
TEST_F(MainWindow, TheWindowTakesInputAgainAfterACacheBuild) {
    Start();
    auto& k = *frm->Konfig().Kartensaetze()[0];
    k.SetOSMServer(""); // no question about the public service
    k.SetCacheLokal(dir.filePath("lokal"));
    frm->ShowKonfig();
    Select(0);
    for (const bool cancel : {false, true}) {
        prompt.Boxes.clear();
        bool gestartet = false;
        OnNextModal([&](QDialog* d) {
            for (QCheckBox* c : d->findChildren<QCheckBox*>())
                c->setChecked(false);
            if (cancel) // the progress window's cancel arrives during the run
                QTimer::singleShot(0, [] {
                    if (auto* p = QApplication::activeModalWidget())
                        if (auto* b = p->findChild<QPushButton*>("cmdAbbrechen"))
                            b->click();
                });
            d->findChild<QPushButton*>("cmdStart")->click();
            gestartet = true;
        });
        A("btnCacheBuild")->trigger();
        // A cancelled run brings the dialog back; it is then closed.
        TfrmMapCacheConfig* d = frm->frmMapCacheConfig();
        WaitUntil([&] { return gestartet && !d->frmProgress()->isVisible() && d->isVisible() == cancel; });
        if (d->isVisible())
            d->findChild<QPushButton*>("cmdAbbrechen")->click();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
        auto* tabs = W<QTabWidget>("pagectlMain");
        const int target = tabs->currentIndex() == 2 ? 1 : 2;
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(target).center());
        EXPECT_EQ(tabs->currentIndex(), target) << "cancel=" << cancel;
    }
}

// The program may end during a cache build: the dialog and its progress
// window go with the main window and its configuration, nothing stays modal.
TEST_F(MainWindow, TheWindowMayGoDuringACacheBuild) {
    Start();
    auto& k = *frm->Konfig().Kartensaetze()[0];
    k.SetOSMServer("");
    k.SetCacheLokal(dir.filePath("lokal"));
    QDir().mkpath(dir.filePath("lokal/1/0"));
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(WriteTextFile(dir.filePath(QString("lokal/1/0/%1.png").arg(i)), "x"));
    frm->ShowKonfig();
    Select(0);
    A("btnCacheBuild")->trigger();
    QPointer<TfrmMapCacheConfig> dialog = frm->frmMapCacheConfig();
    ASSERT_EQ(QApplication::activeModalWidget(), dialog.data());
    for (QCheckBox* c : dialog->findChildren<QCheckBox*>())
        c->setChecked(c->objectName() == "chkLokalCacheClear");
    dialog->findChild<QPushButton*>("cmdStart")->click();
    QPointer<TfrmProgress> progress = dialog->frmProgress();
    ASSERT_EQ(QApplication::activeModalWidget(), progress.data());
    QCoreApplication::processEvents(); // the run is under way
    frm.reset();
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(progress.isNull());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(prompt.Boxes.size(), 1u); // only the missing file at the start
}

// ---- As administrators meet the windows ----

TEST_F(MapSetEditor, LimitsAndAddressesAreShownWholeAndEveryFieldHasAMnemonic) {
    Start();
    TMorlanMapKartensatz k;
    k.SetID(3);
    k.SetLonMin(-179.123456);
    k.SetLatMax(47.123456);
    k.SetOSMServer("http://kacheln.leitstelle.rheinmain.example/osm/");
    OnNextModal([&](QDialog* d) {
        EXPECT_GE(d->width(), 649);
        EXPECT_GE(d->height(), 419);
        EXPECT_EQ(d->font(), frm->font()); // the program's own font
        for (const char* name : {"txtLonMin", "txtLatMax"}) {
            auto* edit = E<TRealEdit>(name);
            QLineEdit* line = edit->findChild<QLineEdit*>();
            EXPECT_LE(line->fontMetrics().horizontalAdvance(edit->text()), line->contentsRect().width())
                << name << ": " << edit->text().toStdString();
        }
        auto* server = E<QLineEdit>("txtTileServer");
        EXPECT_LE(server->fontMetrics().horizontalAdvance(server->text()), server->contentsRect().width());
        for (QLabel* label : d->findChildren<QLabel*>()) {
            if (label->buddy()) {
                EXPECT_TRUE(label->text().contains('&')) << label->text().toStdString();
            }
        }
        d->reject();
    });
    Editor()->ShowModal(k);
    for (QLabel* label : frm->findChildren<QLabel*>()) {
        if (label->buddy() && label->window() == frm.get()) {
            EXPECT_TRUE(label->text().contains('&')) << label->text().toStdString();
        }
    }
}

TEST_F(MainWindow, EnterDeleteAndTheContextMenuActOnTheSelectedRow) {
    StartWith("orbana_realistic.xml");
    auto* tabs = W<QTabWidget>("pagectlMain");
    tabs->setCurrentIndex(tabs->indexOf(List()->parentWidget()));
    Select(1);
    frm->activateWindow();
    List()->setFocus();
    QString opened;
    OnNextModal([&](QDialog* d) {
        opened = d->findChild<QLineEdit*>("txtBezeichnung")->text();
        d->reject();
    });
    QTest::keyClick(List(), Qt::Key_Return);
    EXPECT_EQ(opened, Row(1)[0]);

    prompt.Boxes.clear();
    prompt.Answers = {pbNo};
    frm->activateWindow();
    List()->setFocus();
    QTest::keyClick(List(), Qt::Key_Delete);
    ASSERT_EQ(prompt.Boxes.size(), 1u);
    EXPECT_EQ(prompt.Boxes[0].Text, "Wollen Sie den Kartensatz \"" + Row(1)[0] + "\" wirklich löschen?");

    QStringList menu;
    for (QAction* a : List()->actions())
        menu << a->text();
    EXPECT_EQ(menu, QStringList({"Bearbeiten", "Löschen", "Karten herunterladen", "Als Paket exportieren…"}));
    EXPECT_EQ(List()->contextMenuPolicy(), Qt::ActionsContextMenu);
    prompt.Answers = {pbYes};
    List()->actions()[1]->trigger();
    EXPECT_EQ(List()->topLevelItemCount(), 1);
    prompt.Answers = {pbNo};
}

TEST_F(MainWindow, SizeAndColumnWidthsSurviveARestartAndASaveIsConfirmed) {
    StartWith("orbana_realistic.xml");
    EXPECT_GE(frm->minimumWidth(), 687);
    frm->resize(760, 620); // within the test screen
    List()->setColumnWidth(2, 123);
    frm->mnuSpeichernClick();
    EXPECT_TRUE(frm->statusBar()->currentMessage().startsWith("Gespeichert: " + File() + " (")) 
        << frm->statusBar()->currentMessage().toStdString();
    EXPECT_TRUE(frm->close());
    frm.reset();

    Start();
    EXPECT_EQ(frm->size(), QSize(760, 620));
    EXPECT_EQ(List()->columnWidth(2), 123);
    EXPECT_TRUE(frm->close());
}

} // namespace

// ---- The file on disk: failed loads, other writers, what a save keeps ----

// The fixture with one text replaced, written as another program would.
static QByteArray Edited(const QByteArray& file, const char* from, const char* to) {
    QByteArray data = file;
    EXPECT_TRUE(data.contains(from)) << from;
    return data.replace(from, to);
}

TEST_F(MainWindow, AFileThatFailedToLoadIsNeverOverwrittenWithoutAPlainQuestion) {
    const QByteArray realistic = ReadTextFile(TestData("orbana_realistic.xml"));
    const struct {
        const char* from;
        const char* to;
        const char* reason;
    } cases[] = {
        {"<maps>", "<karten>", "XML-Datenfehler: Keine Kartensätze konfiguriert"},
        {"<quonserver>", "<quon>", "XML-Datenfehler: Konfiguration Quonserver nicht gefunden"},
        {"version=\"4.7\"", "version=\"4.6\"", "XML-Datenfehler: \"Orbana\" hat die falsche Version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        QByteArray broken = Edited(realistic, c.from, c.to);
        if (QByteArray(c.from) == "<maps>")
            broken.replace("</maps>", "</karten>");
        if (QByteArray(c.from) == "<quonserver>")
            broken.replace("</quonserver>", "</quon>");
        QFile::remove(File());
        QFile::remove(File() + ".bak");
        ASSERT_TRUE(WriteTextFile(File(), broken));
        prompt.Boxes.clear();
        Start();
        ASSERT_FALSE(prompt.Boxes.empty());
        EXPECT_TRUE(prompt.LastText().endsWith(c.reason)) << prompt.LastText();
        // The window shows what a save would write, and the list matches it.
        EXPECT_EQ(W<QLineEdit>("txtQuonServerName")->text(), "localhost");
        ASSERT_EQ(List()->topLevelItemCount(), 1);
        EXPECT_EQ(frm->Konfig().Kartensaetze().size(), 1u);
        EXPECT_EQ(Row(0)[0], frm->Konfig().Kartensaetze()[0]->NAME());
        EXPECT_FALSE(frm->Changed());

        prompt.Boxes.clear();
        prompt.Answers = {pbNo};
        A("mnuSpeichern")->trigger();
        ASSERT_EQ(prompt.Boxes.size(), 1u);
        const TMessageRequest& box = prompt.Boxes[0];
        EXPECT_TRUE(box.Text.startsWith("Die Konfigurationsdatei \"" + File() + "\" konnte nicht eingelesen werden:\r\n" +
                                        QString::fromUtf8(c.reason)))
            << box.Text;
        EXPECT_TRUE(box.Text.contains("alle Kartensätze der Datei")) << box.Text;
        EXPECT_EQ(box.Buttons, pbYes | pbNo);
        EXPECT_EQ(box.DefaultButton, pbNo);
        EXPECT_EQ(ReadTextFile(File()), broken);
        EXPECT_FALSE(QFile::exists(File() + ".bak"));
        EXPECT_EQ(frm->statusBar()->currentMessage(), "");

        // Asked again on the next try; only a plain "Ja" writes. The file that
        // was never read is kept apart, and a later save's ".bak" never replaces it.
        prompt.Answers = {pbYes};
        EXPECT_TRUE(frm->SaveKonfig());
        const QByteArray first = ReadTextFile(File());
        EXPECT_TRUE(first.contains("<name>localhost</name>"));
        EXPECT_FALSE(QFile::exists(File() + ".bak"));
        prompt.Boxes.clear();
        EXPECT_TRUE(frm->SaveKonfig());
        EXPECT_TRUE(prompt.Boxes.empty());
        EXPECT_EQ(ReadTextFile(File() + ".bak"), first);
        const QStringList kept = QDir(dir.path()).entryList({"orbana.xml.2*.bak"}, QDir::Files);
        ASSERT_EQ(kept.size(), 1) << kept.join(' ');
        EXPECT_EQ(ReadTextFile(dir.filePath(kept[0])), broken);
        EXPECT_EQ(QFile::permissions(dir.filePath(kept[0])), QFile::permissions(File()));
        QFile::remove(dir.filePath(kept[0]));
        frm.reset();
    }
}

TEST_F(MainWindow, AFailedReloadKeepsTheLastGoodConfigurationInUse) {
    StartWith("orbana_realistic.xml");
    const QByteArray good = ReadTextFile(File());
    ASSERT_EQ(List()->topLevelItemCount(), 2);
    const QString second = Row(1)[0];
    ASSERT_TRUE(WriteTextFile(File(), Edited(good, "version=\"4.7\"", "version=\"4.6\"")));
    prompt.Boxes.clear();
    frm->mniKonfigurationLadenClick();
    EXPECT_EQ(prompt.LastText(), "Beim Laden der Konfiguration ist ein Fehler aufgetreten:\r\n"
                                 "XML-Datenfehler: \"Orbana\" hat die falsche Version");
    EXPECT_EQ(W<QLineEdit>("txtQuonServerName")->text(), "quon.leitstelle.local");
    ASSERT_EQ(List()->topLevelItemCount(), 2);
    ASSERT_EQ(frm->Konfig().Kartensaetze().size(), 2u);
    EXPECT_EQ(frm->Konfig().Kartensaetze()[1]->NAME(), second);
    EXPECT_EQ(frm->Konfig().QuonServer.Server, "quon.leitstelle.local");

    // The file is no longer what was read: a save asks, and "Überschreiben"
    // writes the configuration still in use.
    prompt.Boxes.clear();
    prompt.Answers = {pbNo};
    EXPECT_TRUE(frm->SaveKonfig());
    ASSERT_EQ(prompt.Boxes.size(), 1u);
    EXPECT_EQ(prompt.Boxes[0].Caption, "Konfigurationsdatei geändert");
    const QByteArray saved = ReadTextFile(File());
    EXPECT_TRUE(saved.contains("<name>quon.leitstelle.local</name>"));
    EXPECT_TRUE(saved.contains("<name>" + second.toUtf8() + "</name>"));
    EXPECT_FALSE(saved.contains("Kartensatz -1"));
}

TEST_F(MainWindow, AnotherProgramsChangeIsNeverRevertedSilently) {
    StartWith("orbana_realistic.xml");
    const QByteArray good = ReadTextFile(File());
    const QByteArray outside = Edited(good, "<name>quon.leitstelle.local</name>", "<name>vom.viewer</name>");
    W<QLineEdit>("txtProxyServerName")->setText("getippt.proxy");
    ASSERT_TRUE(WriteTextFile(File(), outside));

    // Cancel: nothing written, the typed value stays.
    prompt.Boxes.clear();
    prompt.Answers = {pbCancel};
    EXPECT_FALSE(frm->SaveKonfig());
    ASSERT_EQ(prompt.Boxes.size(), 1u);
    const TMessageRequest& box = prompt.Boxes[0];
    EXPECT_TRUE(box.Text.startsWith("Die Datei \"" + File() + "\" wurde seit dem Einlesen von einem anderen Programm "
                                                              "geändert"))
        << box.Text;
    EXPECT_EQ(box.Buttons, pbYes | pbNo | pbCancel);
    EXPECT_EQ(box.DefaultButton, pbCancel);
    EXPECT_EQ(box.ButtonTexts.value(pbYes), "Neu einlesen");
    EXPECT_EQ(box.ButtonTexts.value(pbNo), "Überschreiben");
    EXPECT_EQ(ReadTextFile(File()), outside);
    EXPECT_EQ(W<QLineEdit>("txtProxyServerName")->text(), "getippt.proxy");

    // Reload: the other program's value and the typed one, nothing written yet.
    prompt.Answers = {pbYes};
    EXPECT_FALSE(frm->SaveKonfig());
    EXPECT_EQ(W<QLineEdit>("txtQuonServerName")->text(), "vom.viewer");
    EXPECT_EQ(W<QLineEdit>("txtProxyServerName")->text(), "getippt.proxy");
    EXPECT_TRUE(frm->Changed());
    EXPECT_EQ(ReadTextFile(File()), outside);
    prompt.Boxes.clear();
    EXPECT_TRUE(frm->SaveKonfig());
    EXPECT_TRUE(prompt.Boxes.empty());
    EXPECT_TRUE(ReadTextFile(File()).contains("<name>vom.viewer</name>"));
    EXPECT_TRUE(ReadTextFile(File()).contains("<name>getippt.proxy</name>"));

    // Overwrite: the window's version wins, after the question.
    ASSERT_TRUE(WriteTextFile(File(), Edited(ReadTextFile(File()), "<name>vom.viewer</name>", "<name>zweiter</name>")));
    W<QLineEdit>("txtQuonServerName")->setText("vom.fenster");
    prompt.Answers = {pbNo};
    EXPECT_TRUE(frm->SaveKonfig());
    EXPECT_TRUE(ReadTextFile(File()).contains("<name>vom.fenster</name>"));
    EXPECT_EQ(prompt.Boxes.back().Caption, "Konfigurationsdatei geändert");
}

TEST_F(MainWindow, AReloadAfterAnOutsideChangeKeepsEditedMapSetsAndStartLayers) {
    StartWith("orbana_realistic.xml");
    prompt.Answers = {pbYes};
    Select(1);
    frm->btnMapDeleteClick();
    ASSERT_EQ(List()->topLevelItemCount(), 1);
    auto* layers = W<QListWidget>("lstStartLayer");
    QListWidgetItem* wachen = layers->findItems("Wachen", Qt::MatchExactly).value(0);
    ASSERT_NE(wachen, nullptr);
    ASSERT_EQ(wachen->checkState(), Qt::Checked);
    wachen->setCheckState(Qt::Unchecked);
    ASSERT_TRUE(WriteTextFile(File(), Edited(ReadTextFile(File()), "<port>2201</port>", "<port>2299</port>")));

    prompt.Answers = {pbYes};
    EXPECT_FALSE(frm->SaveKonfig());
    EXPECT_EQ(W<TIntEdit>("txtQuonServerPort")->StoredValue(), 2299);
    EXPECT_EQ(List()->topLevelItemCount(), 1);
    EXPECT_EQ(frm->Konfig().Kartensaetze().size(), 1u);
    EXPECT_EQ(layers->findItems("Wachen", Qt::MatchExactly).value(0)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(frm->Changed());
}

TEST_F(MainWindow, TheWatcherReloadsAnUneditedWindowAndAsksAnEditedOne) {
    StartWith("orbana_realistic.xml");
    const QByteArray good = ReadTextFile(File());
    prompt.Boxes.clear();
    ASSERT_TRUE(WriteTextFile(File(), Edited(good, "<name>quon.leitstelle.local</name>", "<name>vom.viewer</name>")));
    EXPECT_TRUE(WaitUntil([&] { return W<QLineEdit>("txtQuonServerName")->text() == "vom.viewer"; }));
    QTest::qWait(400); // a write noticed twice is read once
    EXPECT_TRUE(frm->statusBar()->currentMessage().contains("von einem anderen Programm geändert")) << frm->statusBar()->currentMessage();
    EXPECT_FALSE(frm->Changed());

    // Replaced in one step, as the editor itself and many programs write.
    W<QLineEdit>("txtProxyServerName")->setText("getippt.proxy");
    const QString other = File("neu.tmp");
    ASSERT_TRUE(WriteTextFile(other, Edited(good, "<port>2201</port>", "<port>2299</port>")));
    ASSERT_EQ(::rename(other.toLocal8Bit().constData(), File().toLocal8Bit().constData()), 0);
    prompt.Boxes.clear();
    prompt.Answers = {pbCancel};
    EXPECT_TRUE(WaitUntil([&] { return !prompt.Boxes.empty(); }));
    ASSERT_FALSE(prompt.Boxes.empty());
    EXPECT_EQ(prompt.Boxes[0].Caption, "Konfigurationsdatei geändert");
    EXPECT_EQ(W<QLineEdit>("txtProxyServerName")->text(), "getippt.proxy");
    EXPECT_EQ(W<TIntEdit>("txtQuonServerPort")->value(), 2201);
    // asked once for that change, not again and again
    QTest::qWait(800);
    EXPECT_EQ(prompt.Boxes.size(), 1u);
}

TEST_F(MainWindow, ExportAddsTheExtensionAndReplacesAnExistingFile) {
    Start();
    prompt.Choices = {File("sicherung")};
    frm->mnuExportKonfigClick();
    EXPECT_TRUE(QFile::exists(File("sicherung.orbana.conf")));
    EXPECT_FALSE(QFile::exists(File("sicherung")));

    ASSERT_TRUE(WriteTextFile(File("alt.orbana.conf"),
                              "<?xml version=\"1.0\"?><Orbana version=\"4.7\"><fremd>alt</fremd><konfiguration>"
                              "<quonserver><name>alt</name></quonserver></konfiguration><maps/></Orbana>"));
    prompt.Choices = {File("alt.orbana.conf")};
    prompt.Answers = {pbYes};
    frm->mnuExportKonfigClick();
    EXPECT_EQ(prompt.Boxes.back().Text, "Die Datei \"" + File("alt.orbana.conf") + "\" ist bereits vorhanden.\r\n"
                                        "Wollen Sie sie ersetzen?");
    const QByteArray exported = ReadTextFile(File("alt.orbana.conf"));
    EXPECT_FALSE(exported.contains("fremd"));
    EXPECT_TRUE(exported.contains("<name>localhost</name>"));

    // a name without extension that exists already: asked, default No
    prompt.Choices = {File("sicherung")};
    prompt.Answers = {pbNo};
    const QByteArray before = ReadTextFile(File("sicherung.orbana.conf"));
    frm->Konfig().QuonServer.Server = "anders";
    frm->mnuExportKonfigClick();
    EXPECT_EQ(prompt.Boxes.back().DefaultButton, pbNo);
    EXPECT_EQ(ReadTextFile(File("sicherung.orbana.conf")), before);

    // the program's own file is saved, never exported over
    ASSERT_TRUE(frm->SaveKonfig());
    const QByteArray own = ReadTextFile(File());
    prompt.Choices = {File()};
    frm->mnuExportKonfigClick();
    EXPECT_EQ(prompt.Boxes.back().Icon, TPromptIcon::Error);
    EXPECT_TRUE(prompt.Boxes.back().Text.contains("Konfigurationsdatei des Programms")) << prompt.Boxes.back().Text;
    EXPECT_EQ(ReadTextFile(File()), own);
}

TEST_F(MainWindow, LongValuesAndOutOfRangeValuesAreShownAndSavedAsTheyAre) {
    const QString longName = QString(40000, QLatin1Char('q'));
    QByteArray data = ReadTextFile(TestData("orbana_realistic.xml"));
    data = Edited(data, "<lat>50.11</lat>", "<lat>95.5</lat>");
    data = Edited(data, "<zoom>13</zoom>", "<zoom>30</zoom>");
    data = Edited(data, "<name>proxy.leitstelle.local</name>", "<name>" + longName.toUtf8() + "</name>");
    ASSERT_TRUE(WriteTextFile(File(), data));
    Start();
    EXPECT_EQ(W<QLineEdit>("txtProxyServerName")->text().size(), 40000);
    auto* lat = W<TRealEdit>("txtHomePositionLAT");
    auto* zoom = W<TIntEdit>("txtHomePositionZoom");
    EXPECT_EQ(lat->value(), 95.5);
    EXPECT_EQ(zoom->value(), 30);
    EXPECT_TRUE(lat->OutOfRange());
    EXPECT_TRUE(zoom->OutOfRange());
    EXPECT_EQ(zoom->toolTip(), "Der Wert 30 liegt außerhalb des gültigen Bereichs (0 bis 18).");
    EXPECT_FALSE(W<TRealEdit>("txtHomePositionLON")->OutOfRange());
    EXPECT_FALSE(frm->Changed());

    // typed back into the range, the mark goes
    zoom->setValue(12);
    EXPECT_FALSE(zoom->OutOfRange());
    EXPECT_TRUE(zoom->toolTip().isEmpty());
    zoom->setValue(30);

    const QString typed = QString(50000, QLatin1Char('x'));
    W<QLineEdit>("txtQuonServerName")->setText(typed);
    ASSERT_TRUE(frm->SaveKonfig());
    const QByteArray saved = ReadTextFile(File());
    EXPECT_TRUE(saved.contains("<name>" + typed.toUtf8() + "</name>"));
    EXPECT_TRUE(saved.contains("<name>" + longName.toUtf8() + "</name>"));
    EXPECT_TRUE(saved.contains("<lat>95.5</lat>"));
    EXPECT_TRUE(saved.contains("<zoom>30</zoom>"));
}

TEST_F(MainWindow, ASaveThatWouldNotKeepEverythingAsksFirst) {
    StartWith("orbana_realistic.xml");
    const QByteArray original = ReadTextFile(File());
    // A second name for the file: a save makes a new file, the other name keeps the old one.
    ASSERT_EQ(::link(File().toLocal8Bit().constData(), File("zweiter-name.xml").toLocal8Bit().constData()), 0);
    W<QLineEdit>("txtQuonServerName")->setText("geaendert");
    prompt.Boxes.clear();
    prompt.Answers = {pbNo};
    EXPECT_FALSE(frm->SaveKonfig());
    ASSERT_EQ(prompt.Boxes.size(), 1u);
    EXPECT_TRUE(prompt.Boxes[0].Text.startsWith("Beim Speichern von \"" + File() + "\" bleibt nicht alles erhalten:\r\n"))
        << prompt.Boxes[0].Text;
    EXPECT_TRUE(prompt.Boxes[0].Text.contains("harte Verknüpfung")) << prompt.Boxes[0].Text;
    EXPECT_EQ(prompt.Boxes[0].DefaultButton, pbNo);
    EXPECT_EQ(ReadTextFile(File()), original);
    EXPECT_FALSE(QFile::exists(File() + ".bak"));

    prompt.Answers = {pbYes};
    EXPECT_TRUE(frm->SaveKonfig());
    EXPECT_TRUE(ReadTextFile(File()).contains("<name>geaendert</name>"));
    EXPECT_EQ(ReadTextFile(File("zweiter-name.xml")), original);
}

TEST_F(MainWindow, AFileFromANewerViewerIsSavedOnlyAfterOneQuestion) {
    StartWith("orbana_neuer.xml");
    const QByteArray original = ReadTextFile(File());
    W<QLineEdit>("txtQuonServerName")->setText("geaendert");
    prompt.Boxes.clear();
    prompt.Answers = {pbNo};
    EXPECT_FALSE(frm->SaveKonfig());
    ASSERT_EQ(prompt.Boxes.size(), 1u);
    EXPECT_TRUE(prompt.Boxes[0].Text.startsWith("Die Datei \"" + File() + "\" stammt von einer neueren Orbana-Version "
                                                                          "(5.0)."))
        << prompt.Boxes[0].Text;
    EXPECT_EQ(prompt.Boxes[0].DefaultButton, pbNo);
    EXPECT_EQ(ReadTextFile(File()), original);

    prompt.Answers = {pbYes};
    EXPECT_TRUE(frm->SaveKonfig());
    EXPECT_TRUE(ReadTextFile(File()).contains("version=\"5.0\""));
    // once per file read, not before every save
    prompt.Boxes.clear();
    W<QLineEdit>("txtQuonServerName")->setText("nochmal");
    EXPECT_TRUE(frm->SaveKonfig());
    EXPECT_TRUE(prompt.Boxes.empty());

    // A map set this version cannot read is named: the question promises no more than the save keeps.
    QByteArray newer = ReadTextFile(File());
    const qsizetype maps = newer.indexOf("<maps>");
    ASSERT_GT(maps, 0);
    newer.insert(maps + 6, "<map id=\"9\" aktiv=\"0\"><name>Kaputt</name><zoom><min>x</min><max>3</max></zoom></map>");
    ASSERT_TRUE(WriteTextFile(File(), newer));
    prompt.Boxes.clear();
    frm->mniKonfigurationLadenClick();
    W<QLineEdit>("txtQuonServerName")->setText("dritter");
    prompt.Answers = {pbNo};
    EXPECT_FALSE(frm->SaveKonfig());
    EXPECT_TRUE(prompt.LastText().contains("Nur die Kartensätze, die er nicht lesen konnte (\"Kaputt\" "
                                           "(/Orbana/maps/map, Zeile "))
        << prompt.LastText();
}

// A file the editor could not read never takes the place of the last good backup.
TEST_F(MainWindow, AnUnreadableFileNeverReplacesTheLastGoodBackup) {
    const QByteArray good = ReadTextFile(TestData("orbana_realistic.xml"));
    const QByteArray cut = good.left(2000);
    ASSERT_TRUE(WriteTextFile(File(), cut));
    ASSERT_TRUE(WriteTextFile(File() + ".bak", good));
    Start();
    EXPECT_TRUE(prompt.LastText().contains("kein gültiges XML-Dokument")) << prompt.LastText();
    W<QLineEdit>("txtQuonServerName")->setText("neu.gesetzt");
    prompt.Boxes.clear();
    prompt.Answers = {pbYes};
    EXPECT_TRUE(frm->SaveKonfig());
    EXPECT_EQ(prompt.Boxes.size(), 1u) << prompt.LastText();
    // written with the window's values, not refused for the broken file
    EXPECT_TRUE(ReadTextFile(File()).contains("<name>neu.gesetzt</name>"));
    EXPECT_EQ(ReadTextFile(File() + ".bak"), good);
    QStringList kept = QDir(dir.path()).entryList({"orbana.xml.2*.bak"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(ReadTextFile(dir.filePath(kept[0])), cut);
    QFile::remove(dir.filePath(kept[0]));

    // The same after a reload that failed: another program left a cut file.
    const QByteArray saved = ReadTextFile(File());
    ASSERT_TRUE(WriteTextFile(File() + ".bak", good));
    ASSERT_TRUE(WriteTextFile(File(), saved.left(300)));
    frm->mniKonfigurationLadenClick();
    W<QLineEdit>("txtQuonServerName")->setText("zweiter.stand");
    prompt.Boxes.clear();
    prompt.Answers = {pbNo}; // "Überschreiben"
    EXPECT_TRUE(frm->SaveKonfig());
    ASSERT_EQ(prompt.Boxes.size(), 1u);
    EXPECT_TRUE(prompt.Boxes[0].Text.contains("In ihrer jetzigen Form kann die Datei nicht eingelesen werden"))
        << prompt.Boxes[0].Text;
    EXPECT_TRUE(ReadTextFile(File()).contains("<name>zweiter.stand</name>"));
    EXPECT_EQ(ReadTextFile(File() + ".bak"), good);
    kept = QDir(dir.path()).entryList({"orbana.xml.2*.bak"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(ReadTextFile(dir.filePath(kept[0])), saved.left(300));
}

TEST_F(MainWindow, AFileRemovedWhileOpenIsMadeAgainOnlyAfterAQuestionAndAsPrivateAsItWas) {
    StartWith("orbana_realistic.xml");
    ASSERT_TRUE(QFile::setPermissions(File(), QFile::ReadOwner | QFile::WriteOwner));
    frm->mniKonfigurationLadenClick();
    W<QLineEdit>("txtQuonServerName")->setText("geaendert");
    ASSERT_TRUE(QFile::rename(File(), File("verschoben.xml")));
    EXPECT_TRUE(WaitUntil([&] { return frm->statusBar()->currentMessage().contains("gelöscht oder umbenannt"); }))
        << frm->statusBar()->currentMessage();
    // Export cannot make it again behind the question either.
    prompt.Boxes.clear();
    prompt.Choices = {File()};
    frm->mnuExportKonfigClick();
    EXPECT_EQ(prompt.Boxes.back().Icon, TPromptIcon::Error);
    EXPECT_FALSE(QFile::exists(File()));

    // A write that fails leaves no empty file behind and does not speak of a previous one.
    {
        struct rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit limit = old;
        limit.rlim_cur = 512;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        prompt.Boxes.clear();
        prompt.Answers = {pbYes};
        const bool saved = frm->SaveKonfig();
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(saved);
        EXPECT_FALSE(QFile::exists(File()));
        EXPECT_TRUE(prompt.LastText().contains("Es wurde keine Datei angelegt.")) << prompt.LastText();
    }

    prompt.Boxes.clear();
    prompt.Answers = {pbNo};
    EXPECT_FALSE(frm->SaveKonfig());
    ASSERT_EQ(prompt.Boxes.size(), 1u);
    EXPECT_TRUE(prompt.Boxes[0].Text.startsWith("Die Datei \"" + File() + "\" wurde seit dem Einlesen gelöscht oder "
                                                                           "umbenannt."))
        << prompt.Boxes[0].Text;
    EXPECT_EQ(prompt.Boxes[0].DefaultButton, pbNo);
    EXPECT_FALSE(QFile::exists(File()));

    prompt.Answers = {pbYes};
    EXPECT_TRUE(frm->SaveKonfig());
    EXPECT_TRUE(ReadTextFile(File()).contains("<name>geaendert</name>"));
    EXPECT_EQ(QFile::permissions(File()), QFile::permissions(File("verschoben.xml")));
}

TEST_F(MainWindow, AFileThatCannotBeReadIsReportedBeforeAnyQuestion) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file; the unprivileged run checks this";
    StartWith("orbana_realistic.xml");
    W<QLineEdit>("txtQuonServerName")->setText("geaendert");
    ASSERT_TRUE(QFile::setPermissions(File(), QFileDevice::Permissions()));
    prompt.Boxes.clear();
    EXPECT_FALSE(frm->SaveKonfig());
    QFile::setPermissions(File(), QFile::ReadOwner | QFile::WriteOwner);
    ASSERT_EQ(prompt.Boxes.size(), 1u);
    EXPECT_EQ(prompt.Boxes[0].Caption, "Fehler");
    EXPECT_TRUE(prompt.Boxes[0].Text.contains("kann nicht gelesen werden")) << prompt.Boxes[0].Text;
    EXPECT_FALSE(ReadTextFile(File()).contains("geaendert"));
}

TEST_F(MainWindow, AFileThatBecameUnreadableIsToldNotAskedAbout) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file; the unprivileged run checks this";
    StartWith("orbana_realistic.xml");
    W<QLineEdit>("txtQuonServerName")->setText("geaendert");
    prompt.Boxes.clear();
    ASSERT_TRUE(QFile::setPermissions(File(), QFileDevice::Permissions()));
    const bool told = WaitUntil([&] { return frm->statusBar()->currentMessage().contains("nicht mehr gelesen"); });
    QFile::setPermissions(File(), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(told) << frm->statusBar()->currentMessage();
    EXPECT_TRUE(prompt.Boxes.empty()) << prompt.LastText();
}

// The row goes before its map set, so nothing ever reads a map set that is gone.
TEST_F(MainWindow, DeletingAnyRowLeavesListAndMapSetsInStep) {
    for (int row : {1, 2, 3}) {
        SCOPED_TRACE(row);
        StartWith("orbana_realistic.xml");
        for (const char* name : {"Dritter", "Vierter"}) {
            auto k = std::make_unique<TMorlanMapKartensatz>();
            k->SetNAME(name);
            frm->Konfig().Kartensaetze().push_back(std::move(k));
        }
        frm->ShowKonfig();
        ASSERT_EQ(List()->topLevelItemCount(), 4);
        QStringList expected;
        for (int i = 0; i < 4; ++i)
            if (i != row)
                expected << Row(i)[0];
        Select(row);
        prompt.Answers = {pbYes};
        A("btnMapDelete")->trigger();
        ASSERT_EQ(List()->topLevelItemCount(), 3);
        QStringList names, rows;
        for (int i = 0; i < 3; ++i) {
            names << frm->Konfig().Kartensaetze()[size_t(i)]->NAME();
            rows << Row(i)[0];
        }
        EXPECT_EQ(names, expected);
        EXPECT_EQ(rows, expected);
        // whatever is selected now is a map set that exists
        frm->lstKartenSelectItem();
        frm.reset();
        QFile::remove(File());
        QFile::remove(File() + ".bak");
    }
}

// Looking at a tab is no change: clicking through every tab and quitting asks nothing.
TEST_F(MainWindow, ClickingThroughTheTabsChangesNothing) {
    locale.reset();
    locale = std::make_unique<TLocaleGuard>(QLocale::German, QLocale::Germany);
    for (const char* fixture : {"", "orbana_realistic.xml"}) {
        SCOPED_TRACE(fixture);
        if (*fixture)
            StartWith(fixture);
        else
            Start();
        const size_t boxes = prompt.Boxes.size();
        frm->activateWindow();
        QApplication::setActiveWindow(frm.get());
        QCoreApplication::processEvents();
        QTabBar* bar = W<QTabWidget>("pagectlMain")->tabBar();
        for (int i = bar->count() - 1; i >= 0; --i) {
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
            QCoreApplication::processEvents();
            EXPECT_FALSE(frm->Changed()) << bar->tabText(i).toStdString();
        }
        // Choosing a layer's line (not its box) is looking, too.
        auto* layers = W<QListWidget>("lstStartLayer");
        if (layers->count() > 0) {
            const QRect line = layers->visualItemRect(layers->item(0));
            QTest::mouseClick(layers->viewport(), Qt::LeftButton, {}, line.center() + QPoint(line.width() / 4, 0));
            QTest::keyClick(layers->viewport(), Qt::Key_Down);
            EXPECT_FALSE(frm->Changed());
        }
        EXPECT_TRUE(frm->close());
        EXPECT_EQ(prompt.Boxes.size(), boxes);
        frm->setAttribute(Qt::WA_DeleteOnClose, false);
        frm.reset();
        QFile::remove(File());
    }
}

// On a small or scaled screen the windows fit, and what does not fit scrolls;
// the editor's buttons stay in view.
TEST_F(MapSetEditor, WindowsFitTheScreen) {
    Start();
    const QSize screen = frm->screen()->availableGeometry().size();
    EXPECT_LE(frm->minimumWidth(), screen.width());
    EXPECT_LE(frm->minimumHeight(), screen.height());
    EXPECT_LE(frm->width(), screen.width());
    EXPECT_LE(frm->height(), screen.height());
    TMorlanMapKartensatz k;
    k.SetID(3);
    OnNextModal([&](QDialog* d) {
        EXPECT_LE(d->minimumWidth(), screen.width());
        EXPECT_LE(d->minimumHeight(), screen.height());
        EXPECT_LE(d->width(), screen.width());
        EXPECT_LE(d->height(), screen.height());
        auto* speichern = E<QPushButton>("cmdSpeichern");
        EXPECT_TRUE(d->rect().contains(QRect(speichern->mapTo(d, QPoint(0, 0)), speichern->size())));
        // Maximised on a large screen, a number field stays the size of a number.
        d->resize(2400, 1000);
        QCoreApplication::processEvents();
        for (const char* name : {"txtLonMin", "txtLonMax", "txtZoomMin"})
            EXPECT_LE(E<QWidget>(name)->width(), 300) << name;
        speichern->click();
    });
    EXPECT_EQ(Editor()->ShowModal(k), TfrmKartensatz::mrOk);
}

// The list's commands follow its selection, in the tool bar and the context menu.
TEST_F(MainWindow, MapSetListCommandsFollowTheSelection) {
    StartWith("orbana_realistic.xml");
    const auto kontext = [&](const char* name) { return List()->findChild<QAction*>(name)->isEnabled(); };
    List()->clearSelection();
    for (const char* name : {"mniKontextBearbeiten", "mniKontextLoeschen", "mniKontextHerunterladen"})
        EXPECT_FALSE(kontext(name)) << name;
    Select(1);
    EXPECT_TRUE(kontext("mniKontextBearbeiten"));
    EXPECT_TRUE(kontext("mniKontextLoeschen"));
    Select(0);
    EXPECT_TRUE(kontext("mniKontextBearbeiten"));
    EXPECT_FALSE(kontext("mniKontextLoeschen")); // the first map set stays

    // A disabled tool bar button looks disabled.
    QAction* loeschen = A("btnMapDelete");
    EXPECT_NE(loeschen->icon().pixmap(16, 16, QIcon::Disabled).toImage(),
              loeschen->icon().pixmap(16, 16, QIcon::Normal).toImage());

    // A long name is read whole in its tip, and does not take the list's width.
    const QString lang(120, QChar('X'));
    frm->Konfig().Kartensaetze()[1]->SetNAME(lang);
    frm->ShowKonfig();
    EXPECT_EQ(List()->topLevelItem(1)->toolTip(0), lang);
    EXPECT_LE(List()->columnWidth(0), 320);

    // A new map set is called "Neuer Kartensatz" (numbered when taken), is
    // selected, and its name is not cut off beside short ones.
    frm->Konfig().Kartensaetze()[1]->SetNAME("Kurz");
    frm->ShowKonfig();
    for (const char* expected : {"Neuer Kartensatz", "Neuer Kartensatz 2"}) {
        OnNextModal([&](QDialog*) {
            EXPECT_EQ(frm->frmKartensatz()->findChild<QLineEdit*>("txtBezeichnung")->text(), expected);
            frm->frmKartensatz()->findChild<QPushButton*>("cmdSpeichern")->click();
        });
        A("btnMapAdd")->trigger();
        const int last = List()->topLevelItemCount() - 1;
        EXPECT_EQ(List()->topLevelItem(last)->text(0), expected);
        EXPECT_GE(List()->columnWidth(0), List()->fontMetrics().horizontalAdvance(expected)); // not cut off
        EXPECT_EQ(List()->currentItem(), List()->topLevelItem(last));
        EXPECT_TRUE(List()->topLevelItem(last)->isSelected());
    }
}

// A number typed out of range on a tab is shown there and nothing is saved.
TEST_F(MainWindow, ANumberTypedOutOfRangeIsRefusedAtItsField) {
    locale.reset();
    locale = std::make_unique<TLocaleGuard>(QLocale::German, QLocale::Germany);
    StartWith("orbana_realistic.xml");
    const QByteArray before = ReadTextFile(File());
    auto* lat = W<TRealEdit>("txtHomePositionLAT");
    TypeInto(lat, "123.5");
    EXPECT_EQ(lat->value(), 123.5);
    EXPECT_TRUE(frm->Changed());
    prompt.Boxes.clear();
    EXPECT_FALSE(frm->SaveKonfig());
    ASSERT_EQ(prompt.Boxes.size(), 1u);
    EXPECT_EQ(prompt.Boxes[0].Text,
              "Der Wert 123,5 liegt außerhalb des gültigen Bereichs (-90 bis 90). Es wurde nichts gespeichert.");
    EXPECT_EQ(W<QTabWidget>("pagectlMain")->currentIndex(), 2);
    EXPECT_TRUE(HoldsFocus(frm.get(), lat));
    EXPECT_EQ(ReadTextFile(File()), before);

    TypeInto(lat, "50,5");
    EXPECT_TRUE(frm->SaveKonfig());
    EXPECT_TRUE(ReadTextFile(File()).contains("<lat>50.5</lat>"));
}

// Where the screen has room, a window opens at its content's size: the
// scroll area around the fields asks for all of it, not a few dozen lines.
TEST(ScrollableFields, AskForTheWholeContent) {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    for (int i = 0; i < 60; ++i)
        layout->addWidget(new QLineEdit(QString(80, 'x')));
    std::unique_ptr<QScrollArea> area(Scrollable(content));
    EXPECT_GE(area->sizeHint().height(), content->sizeHint().height());
    EXPECT_GE(area->sizeHint().width(), content->sizeHint().width());
}

namespace {

// The window's configuration: a map set "Stadtplan" whose local cache holds
// two tiles of level 12 within the download area.
class PaketFenster : public MainWindow {
protected:
    QByteArray rot = PngTile(Qt::red), blau = PngTile(Qt::blue);
    void SetUp() override {
        MainWindow::SetUp();
        TMapKonfiguration k;
        k.DownloadDefault.Min = {50.0, 8.5, 12};
        k.DownloadDefault.Max = {50.2, 8.8, 12};
        auto stadtplan = std::make_unique<TMorlanMapKartensatz>();
        stadtplan->SetID(1);
        stadtplan->SetNAME("Stadtplan");
        stadtplan->SetOSMServer("http://127.0.0.1:9/tiles/");
        stadtplan->SetCacheLokal(File("lokal"));
        k.Kartensaetze().push_back(std::move(stadtplan));
        ASSERT_TRUE(k.SpeicherKonfiguration(File()));
        QDir().mkpath(File("lokal/12/2146"));
        ASSERT_TRUE(WriteTextFile(File("lokal/12/2146/1387.png"), rot));
        ASSERT_TRUE(WriteTextFile(File("lokal/12/2146/1388.png"), blau));
        QDir().mkpath(File("pakete"));
    }
    // The package of the two tiles, written without the window.
    QString Paket() {
        TMapKonfiguration k;
        k.LadeKonfiguration(File());
        KartensatzPaket::TAuswahl a;
        a.Pos1 = {50.0, 8.5};
        a.Pos2 = {50.2, 8.8};
        a.Zoom1 = a.Zoom2 = 12;
        const QString datei = File("pakete/Stadtplan.orbana.zip");
        EXPECT_EQ(KartensatzPaket::Exportieren(*k.Kartensaetze()[1], a, datei, nullptr), 2u);
        return datei;
    }
    template <typename T> static T* In(QDialog* d, const char* name) {
        T* w = d->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
};

TEST_F(PaketFenster, AMapSetGoesOutAsAPackageAndComesBackUnderAFreeName) {
    Start();
    Select(0);
    EXPECT_FALSE(A("btnMapExport")->isEnabled()); // the first map set has no cache
    Select(1);
    ASSERT_TRUE(A("btnMapExport")->isEnabled());
    EXPECT_TRUE(A("mniKontextExportieren")->isEnabled());
    const QString paket = File("pakete/Stadtplan.orbana.zip");
    OnNextModal([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Als Paket exportieren");
        EXPECT_EQ(In<QLabel>(d, "lblKartensatz")->text(), "Stadtplan");
        EXPECT_TRUE(In<QRadioButton>(d, "optLokal")->isChecked());
        EXPECT_FALSE(In<QRadioButton>(d, "optServer")->isEnabled());
        EXPECT_EQ(In<QSpinBox>(d, "txtZoomVon")->value(), 12);
        EXPECT_EQ(In<QSpinBox>(d, "txtZoomBis")->value(), 12);
        EXPECT_TRUE(In<QLineEdit>(d, "txtDatei")->text().endsWith("/Stadtplan.orbana.zip"));
        In<QLineEdit>(d, "txtDatei")->setText(paket);
        In<QPushButton>(d, "cmdExportieren")->click();
    });
    A("mniKontextExportieren")->trigger();
    EXPECT_EQ(prompt.LastText(), "Das Paket \"" + paket + "\" wurde geschrieben: 2 Tiles (" +
                                     BytesText(QFileInfo(paket).size()) + ").");
    EXPECT_FALSE(frm->Changed());

    prompt.Choices = {paket};
    OnNextModal([&](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Kartensatz importieren");
        EXPECT_EQ(In<QLabel>(d, "lblName")->text(), "Stadtplan (2)\n(der Name \"Stadtplan\" ist schon vergeben)");
        EXPECT_EQ(In<QLabel>(d, "lblServer")->text(), "http://127.0.0.1:9/tiles/");
        EXPECT_EQ(In<QLabel>(d, "lblZoom")->text(), "12 bis 12");
        EXPECT_EQ(In<QLabel>(d, "lblTiles")->text(), "2 Tiles (" + BytesText(rot.size() + blau.size()) + ")");
        // beside the package, named after it
        EXPECT_EQ(In<TFolderEdit>(d, "txtLokal")->text(), File("pakete/Stadtplan"));
        EXPECT_TRUE(In<QLabel>(d, "lblPlatz")->text().startsWith("Frei auf dem Datenträger: "));
        In<TFolderEdit>(d, "txtLokal")->setText(File("neu"));
        In<QPushButton>(d, "cmdImportieren")->click();
    });
    A("btnMapImport")->trigger();
    ASSERT_EQ(frm->Konfig().Kartensaetze().size(), 3u);
    EXPECT_EQ(Row(2)[0], "Stadtplan (2)");
    EXPECT_EQ(List()->currentItem(), List()->topLevelItem(2));
    EXPECT_EQ(frm->Konfig().Kartensaetze()[2]->ID(), 2);
    EXPECT_EQ(frm->Konfig().Kartensaetze()[2]->OSMServer(), "http://127.0.0.1:9/tiles/");
    EXPECT_TRUE(frm->Changed());
    EXPECT_TRUE(frm->windowTitle().contains("*")) << frm->windowTitle();
    EXPECT_EQ(ReadTextFile(File("neu/12/2146/1387.png")), rot);
    EXPECT_EQ(ReadTextFile(File("neu/12/2146/1388.png")), blau);
    ASSERT_TRUE(frm->SaveKonfig());
    TMapKonfiguration gespeichert;
    gespeichert.LadeKonfiguration(File());
    ASSERT_EQ(gespeichert.Kartensaetze().size(), 3u);
    EXPECT_EQ(gespeichert.Kartensaetze()[2]->NAME(), "Stadtplan (2)");
    EXPECT_EQ(QDir::cleanPath(gespeichert.Kartensaetze()[2]->CacheLokal()), File("neu"));
}

// A cancel while unpacking, a package cut short and one with a damaged tile:
// each says so, and the configuration stays as it was.
TEST_F(PaketFenster, ACancelledOrFailedImportAddsNothing) {
    const QString paket = Paket();
    Start();
    struct TTor {
        std::atomic<bool> Offen{false};
        std::atomic<bool> Wartet{false};
        void Warten() {
            Wartet = true;
            for (int i = 0; i < 5000 && !Offen; ++i)
                QThread::msleep(1);
        }
    } tor;
    TDateiArbeiter::SetVorZugriff([&tor] { tor.Warten(); });
    struct TZurueck {
        ~TZurueck() { TDateiArbeiter::SetVorZugriff(nullptr); }
    } zurueck;
    prompt.Choices = {paket};
    bool fortschrittGesehen = false;
    OnNextModal([&](QDialog* d) {
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(WaitUntil([&] { return tor.Wartet.load(); }));
            auto* fenster = qobject_cast<TfrmProgress*>(QApplication::activeModalWidget());
            ASSERT_NE(fenster, nullptr);
            fortschrittGesehen = fenster->isVisible() && fenster->TitleA() == "Kartensatz importieren";
            fenster->cmdAbbrechenClick();
            tor.Offen = true;
        });
        In<QPushButton>(d, "cmdImportieren")->click();
        EXPECT_TRUE(d->isVisible());
        In<QPushButton>(d, "cmdAbbrechen")->click();
    });
    A("btnMapImport")->trigger();
    EXPECT_TRUE(fortschrittGesehen);
    EXPECT_TRUE(prompt.LastText().startsWith("Der Import wurde abgebrochen; der Kartensatz wurde nicht aufgenommen."))
        << prompt.LastText();
    EXPECT_EQ(frm->Konfig().Kartensaetze().size(), 2u);
    EXPECT_FALSE(frm->Changed());
    TDateiArbeiter::SetVorZugriff(nullptr);

    QByteArray daten = ReadTextFile(paket);
    ASSERT_TRUE(WriteTextFile(File("pakete/halb.orbana.zip"), daten.left(daten.size() / 2)));
    prompt.Choices = {File("pakete/halb.orbana.zip")};
    A("btnMapImport")->trigger();
    EXPECT_EQ(prompt.Boxes.back().Icon, TPromptIcon::Error);
    EXPECT_EQ(prompt.LastText(), "Das Paket \"" + File("pakete/halb.orbana.zip") +
                                     "\" kann nicht gelesen werden: die Datei ist unvollständig, ihr Ende fehlt.");

    const qsizetype zweites = daten.indexOf("IHDR", daten.indexOf("IHDR") + 4);
    ASSERT_GT(zweites, 0);
    daten[zweites + 20] = char(daten[zweites + 20] ^ 0x55);
    ASSERT_TRUE(WriteTextFile(File("pakete/kaputt.orbana.zip"), daten));
    prompt.Choices = {File("pakete/kaputt.orbana.zip")};
    OnNextModal([&](QDialog* d) {
        In<QPushButton>(d, "cmdImportieren")->click();
        EXPECT_TRUE(prompt.LastText().contains("die Prüfsumme stimmt nicht, die Datei ist beschädigt"))
            << prompt.LastText();
        EXPECT_TRUE(prompt.LastText().endsWith("Der Kartensatz wurde nicht aufgenommen."));
        In<QPushButton>(d, "cmdAbbrechen")->click();
    });
    A("btnMapImport")->trigger();
    EXPECT_EQ(frm->Konfig().Kartensaetze().size(), 2u);
    EXPECT_FALSE(frm->Changed());
}

} // namespace
