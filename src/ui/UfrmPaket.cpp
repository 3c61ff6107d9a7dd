#include "ui/UfrmPaket.h"

#include "base/DateiArbeiter.h"
#include "base/OrbanaError.h"
#include "base/RegionalNumbers.h"
#include "config/mdlOrbanaKonfiguration.h"
#include "mapsets/TileDownloadList.h"
#include "mapsets/mdlKartensatz.h"
#include "transfer/CacheBuildJob.h"
#include "transfer/TransferProgress.h"
#include "ui/Edits.h"
#include "ui/Forms.h"
#include "ui/Prompt.h"
#include "ui/UfrmProgress.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <atomic>
#include <mutex>

namespace {

const QString kExportTitel = QStringLiteral("Als Paket exportieren");
const QString kImportTitel = QStringLiteral("Kartensatz importieren");

QString Grad(const TMapPosition& p) {
    const QLocale german(QLocale::German, QLocale::Germany);
    return QStringLiteral("%1° %2, %3° %4")
        .arg(german.toString(std::abs(p.lat), 'f', 4), p.lat < 0 ? QStringLiteral("S") : QStringLiteral("N"),
             german.toString(std::abs(p.lon), 'f', 4), p.lon < 0 ? QStringLiteral("W") : QStringLiteral("O"));
}

// The existing folder a path lies in, for the free space of one not made yet.
QString VorhandenerOrdner(QString pfad) {
    pfad = QDir::cleanPath(QDir::fromNativeSeparators(pfad));
    while (!pfad.isEmpty() && !QFileInfo(pfad).isDir()) {
        const QString oben = QFileInfo(pfad).path();
        if (oben == pfad)
            break;
        pfad = oben;
    }
    return pfad;
}

void DialogFlags(QDialog* d) {
    d->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowCloseButtonHint);
}

} // namespace

std::uint64_t PaketLauf(QWidget* parent, const QString& titel,
                        std::function<std::uint64_t(const KartensatzPaket::TFortschritt&)> arbeit) {
    // The worker writes where it stands; the window's loop shows it.
    struct TGeteilt {
        std::mutex Sperre;
        KartensatzPaket::TStand Stand;
        bool Neu = false;
        std::atomic<bool> Abbruch{false};
    };
    auto geteilt = std::make_shared<TGeteilt>();
    QPointer<TfrmProgress> fenster = new TfrmProgress(parent);
    fenster->setAttribute(Qt::WA_DeleteOnClose, false);
    fenster->setWindowModality(Qt::ApplicationModal);
    fenster->SetTitleA(titel);
    fenster->SetCaptionA(titel);
    fenster->SetProgressGesamtMax(1000);
    fenster->OnCancel = [geteilt, fenster](QObject*) {
        geteilt->Abbruch = true;
        if (fenster)
            fenster->SetCaptionA(QStringLiteral("Wird abgebrochen …"));
    };
    KartensatzPaket::TStand::TSchritt schritt = KartensatzPaket::TStand::Sammeln;
    bool erster = true;
    const auto zeige = [&] {
        KartensatzPaket::TStand s;
        {
            std::lock_guard<std::mutex> lock(geteilt->Sperre);
            if (!geteilt->Neu)
                return;
            geteilt->Neu = false;
            s = geteilt->Stand;
        }
        if (!fenster)
            return;
        if (erster || s.Schritt != schritt) {
            // Rate and time left start afresh with each step.
            fenster->Reset();
            schritt = s.Schritt;
            erster = false;
        }
        const auto promille = [](double teil, double ganz) { return ganz > 0 ? int(teil * 1000 / ganz) : 0; };
        if (s.Schritt == KartensatzPaket::TStand::Sammeln) {
            fenster->SetShowProgressTeil(false);
            fenster->SetLabelGesamt(
                QStringLiteral("Tiles werden gesucht: %1 von %2 Stellen, %3 gefunden (%4)")
                    .arg(AnzahlText(s.Tiles), AnzahlText(s.TilesGesamt), AnzahlText(s.Gefunden),
                         BytesText(s.Bytes)));
            fenster->SetProgressGesamtValue(promille(double(s.Tiles), double(s.TilesGesamt)));
        } else {
            fenster->SetShowProgressTeil(true);
            fenster->SetLabelGesamt(s.Schritt == KartensatzPaket::TStand::Schreiben
                                        ? QStringLiteral("Das Paket wird geschrieben")
                                        : QStringLiteral("Die Tiles werden entpackt"));
            fenster->SetLabelTeil(QStringLiteral("Bytes"));
            fenster->Tiles(s.Tiles, s.TilesGesamt);
            fenster->BytesTeil(s.Bytes, s.BytesGesamt);
        }
    };
    QTimer takt;
    takt.setInterval(100);
    QObject::connect(&takt, &QTimer::timeout, zeige);

    QEventLoop warten;
    std::uint64_t ergebnis = 0;
    std::exception_ptr fehler;
    bool fertig = false;
    TDateiArbeiter arbeiter;
    arbeiter.Los<std::uint64_t>(
        [geteilt, arbeit = std::move(arbeit)](const TDateiArbeiter::TAbbruch&) {
            return arbeit([geteilt](const KartensatzPaket::TStand& s) {
                {
                    std::lock_guard<std::mutex> lock(geteilt->Sperre);
                    geteilt->Stand = s;
                    geteilt->Neu = true;
                }
                return !geteilt->Abbruch;
            });
        },
        [&](std::uint64_t n) {
            ergebnis = n;
            fertig = true;
            warten.quit();
        },
        [&](std::exception_ptr e) {
            fehler = e;
            fertig = true;
            warten.quit();
        });
    fenster->show();
    takt.start();
    if (!fertig)
        warten.exec();
    takt.stop();
    delete fenster.data();
    if (fehler)
        std::rethrow_exception(fehler);
    return ergebnis;
}

// ---- Export ----

TfrmPaketExport::TfrmPaketExport(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmPaketExport"));
    setWindowTitle(kExportTitel);
    DialogFlags(this);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblKartensatz = Named(new QLabel(this), "lblKartensatz");
    form->addRow(QStringLiteral("Kartensatz:"), lblKartensatz);
    optLokal = Named(new QRadioButton(this), "optLokal");
    optServer = Named(new QRadioButton(this), "optServer");
    auto* quelle = new QVBoxLayout;
    quelle->addWidget(optLokal);
    quelle->addWidget(optServer);
    form->addRow(QStringLiteral("Tiles aus:"), quelle);
    lblAusschnitt = Named(new QLabel(this), "lblAusschnitt");
    form->addRow(QStringLiteral("Ausschnitt:"), lblAusschnitt);
    txtZoomVon = Named(new TIntEdit(0, kMaxTileZoom, this), "txtZoomVon");
    txtZoomBis = Named(new TIntEdit(0, kMaxTileZoom, this), "txtZoomBis");
    auto* zoom = new QHBoxLayout;
    zoom->addWidget(txtZoomVon);
    zoom->addWidget(new QLabel(QStringLiteral("bis"), this));
    zoom->addWidget(txtZoomBis);
    zoom->addStretch(1);
    form->addRow(QStringLiteral("Zoomstufen:"), zoom);
    txtDatei = Named(new QLineEdit(this), "txtDatei");
    auto* waehlen = Named(new QToolButton(this), "cmdDateiWaehlen");
    waehlen->setText(QStringLiteral("…"));
    waehlen->setToolTip(QStringLiteral("Datei auswählen"));
    auto* datei = new QHBoxLayout;
    datei->setSpacing(2);
    datei->addWidget(txtDatei, 1);
    datei->addWidget(waehlen);
    form->addRow(QStringLiteral("Paket:"), datei);
    connect(waehlen, &QToolButton::clicked, this, [this] {
        const QString gewaehlt = Prompt().SaveFile(
            this,
            {kExportTitel, QStringLiteral("Quon-Kartensatz (*.orbana.zip)|*.orbana.zip"), txtDatei->text()});
        if (!gewaehlt.isEmpty())
            txtDatei->setText(QDir::toNativeSeparators(gewaehlt));
    });

    auto* buttons = new QDialogButtonBox(this);
    cmdExportieren = Named(buttons->addButton(QStringLiteral("Exportieren"), QDialogButtonBox::AcceptRole),
                           "cmdExportieren");
    auto* abbrechen =
        Named(buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole), "cmdAbbrechen");
    cmdExportieren->setDefault(true);
    connect(cmdExportieren, &QPushButton::clicked, this, &TfrmPaketExport::cmdExportierenClick);
    connect(abbrechen, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(520);
}

bool TfrmPaketExport::Zeigen(const TMapKonfiguration& konfig, const TMorlanMapKartensatz& kartensatz) {
    pKartensatz = &kartensatz;
    const TCacheBuildAuswahl vorgabe = TCacheBuildJob::Vorgabe(konfig, kartensatz);
    oAuswahl = {};
    oAuswahl.Pos1 = vorgabe.Pos1;
    oAuswahl.Pos2 = vorgabe.Pos2;
    lblKartensatz->setText(kartensatz.NAME());
    const auto cache = [](QRadioButton* opt, const QString& art, const QString& pfad) {
        opt->setEnabled(!pfad.isEmpty());
        opt->setText(pfad.isEmpty() ? art + QStringLiteral(" (keiner)")
                                    : QStringLiteral("%1 \"%2\"").arg(art, QDir::toNativeSeparators(pfad)));
    };
    cache(optLokal, QStringLiteral("Lokaler Cache"), kartensatz.CacheLokal());
    cache(optServer, QStringLiteral("Server-Cache"), kartensatz.CacheServer());
    (kartensatz.CacheLokal().isEmpty() ? optServer : optLokal)->setChecked(true);
    lblAusschnitt->setText(QStringLiteral("%1 bis %2\n%3")
                               .arg(Grad(vorgabe.Pos1), Grad(vorgabe.Pos2),
                                    kartensatz.HasCustomLimits()
                                        ? QStringLiteral("(Grenzen des Kartensatzes)")
                                        : QStringLiteral("(Download-Bereich)")));
    txtZoomVon->setValue(std::min(vorgabe.Zoom1, vorgabe.Zoom2));
    txtZoomBis->setValue(std::max(vorgabe.Zoom1, vorgabe.Zoom2));
    // The user's documents, or the home folder where there is no such folder.
    QString ordner = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (ordner.isEmpty() || !QFileInfo(ordner).isDir())
        ordner = QDir::homePath();
    txtDatei->setText(
        QDir::toNativeSeparators(QDir(ordner).filePath(KartensatzPaket::Dateiname(kartensatz.NAME()))));
    return exec() == QDialog::Accepted;
}

void TfrmPaketExport::cmdExportierenClick() {
    QString datei = QDir::fromNativeSeparators(txtDatei->text().trimmed());
    if (datei.isEmpty()) {
        ShowMessage(this, QStringLiteral("Bitte geben Sie die Datei des Pakets an."), kExportTitel,
                    TPromptIcon::Error);
        txtDatei->setFocus();
        return;
    }
    // A folder gets the package's own name in it.
    if (datei.endsWith(QLatin1Char('/')) || QFileInfo(datei).isDir())
        datei = QDir(datei).filePath(KartensatzPaket::Dateiname(pKartensatz->NAME()));
    if (!datei.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        datei += QStringLiteral(".orbana.zip");
    datei = QFileInfo(datei).absoluteFilePath();
    if (QFileInfo::exists(datei) &&
        ShowMessage(this,
                    QStringLiteral("Die Datei \"%1\" gibt es schon. Wollen Sie sie ersetzen?")
                        .arg(QDir::toNativeSeparators(datei)),
                    kExportTitel, TPromptIcon::Question, pbYes | pbNo, pbNo) != pbYes)
        return;
    KartensatzPaket::TAuswahl a = oAuswahl;
    a.Zoom1 = txtZoomVon->value();
    a.Zoom2 = txtZoomBis->value();
    a.AusServerCache = optServer->isChecked();
    // The worker has its own copy: the window may change the map set meanwhile.
    const TMorlanMapKartensatz kopie(*pKartensatz);
    try {
        const std::uint64_t tiles = PaketLauf(this, kExportTitel, [kopie, a, datei](const auto& fortschritt) {
            return KartensatzPaket::Exportieren(kopie, a, datei, fortschritt);
        });
        ShowMessage(
            this,
            QStringLiteral("Das Paket \"%1\" wurde geschrieben: %2 (%3).")
                .arg(QDir::toNativeSeparators(datei), TilesText(tiles), BytesText(QFileInfo(datei).size())),
            kExportTitel, TPromptIcon::Information);
        accept();
    } catch (const EBenutzerabbruch&) {
        ShowMessage(this, QStringLiteral("Der Export wurde abgebrochen; es wurde kein Paket geschrieben."),
                    kExportTitel, TPromptIcon::Information);
    } catch (const EOrbanaError& e) {
        ShowMessage(this, e.Message(), kExportTitel, TPromptIcon::Error);
    }
}

// ---- Import ----

TfrmPaketImport::TfrmPaketImport(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmPaketImport"));
    setWindowTitle(kImportTitel);
    DialogFlags(this);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblName = Named(new QLabel(this), "lblName");
    form->addRow(QStringLiteral("Kartensatz:"), lblName);
    lblServer = Named(new QLabel(this), "lblServer");
    lblServer->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QStringLiteral("Server:"), lblServer);
    lblZoom = Named(new QLabel(this), "lblZoom");
    form->addRow(QStringLiteral("Zoomstufen:"), lblZoom);
    lblTiles = Named(new QLabel(this), "lblTiles");
    form->addRow(QStringLiteral("Tiles:"), lblTiles);
    txtLokal = Named(new TFolderEdit(QStringLiteral("Ordner für die Tiles"), this), "txtLokal");
    form->addRow(QStringLiteral("Lokaler Cache:"), txtLokal);
    lblPlatz = Named(new QLabel(this), "lblPlatz");
    form->addRow(QString(), lblPlatz);
    txtServer = Named(new TFolderEdit(QStringLiteral("Server-Cache"), this), "txtServer");
    txtServer->Edit()->setPlaceholderText(QStringLiteral("keiner"));
    form->addRow(QStringLiteral("Server-Cache:"), txtServer);
    chkErsetzen =
        Named(new QCheckBox(QStringLiteral("Vorhandene Tiles im Ordner ersetzen"), this), "chkErsetzen");
    form->addRow(QString(), chkErsetzen);
    connect(txtLokal->Edit(), &QLineEdit::textChanged, this, &TfrmPaketImport::ZeigePlatz);

    auto* buttons = new QDialogButtonBox(this);
    cmdImportieren = Named(buttons->addButton(QStringLiteral("Importieren"), QDialogButtonBox::AcceptRole),
                           "cmdImportieren");
    auto* abbrechen =
        Named(buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole), "cmdAbbrechen");
    cmdImportieren->setDefault(true);
    connect(cmdImportieren, &QPushButton::clicked, this, &TfrmPaketImport::cmdImportierenClick);
    connect(abbrechen, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(560);
}

bool TfrmPaketImport::Zeigen(const QString& datei, const KartensatzPaket::TInhalt& inhalt,
                             const QString& name) {
    sDatei = datei;
    pInhalt = &inhalt;
    const TMorlanMapKartensatz& k = *inhalt.Kartensatz;
    lblName->setText(name == k.NAME()
                         ? name
                         : QStringLiteral("%1\n(der Name \"%2\" ist schon vergeben)").arg(name, k.NAME()));
    QString server = k.IsOfflineOSM() ? QStringLiteral("keiner, nur der Cache") : k.OSMServer();
    if (!k.OverlayServer().isEmpty())
        server += QStringLiteral("\nOverlay: ") + k.OverlayServer();
    lblServer->setText(server);
    lblZoom->setText(QStringLiteral("%1 bis %2").arg(inhalt.ZoomVon).arg(inhalt.ZoomBis));
    lblTiles->setText(QStringLiteral("%1 (%2)").arg(TilesText(inhalt.Tiles), BytesText(inhalt.Bytes)));
    txtLokal->setText(QDir::toNativeSeparators(KartensatzPaket::VorgabeOrdner(datei)));
    txtServer->setText(QString());
    chkErsetzen->setChecked(false);
    ZeigePlatz();
    return exec() == QDialog::Accepted;
}

QString TfrmPaketImport::CacheLokal() const {
    return QDir::fromNativeSeparators(txtLokal->text().trimmed());
}

QString TfrmPaketImport::CacheServer() const {
    return QDir::fromNativeSeparators(txtServer->text().trimmed());
}

void TfrmPaketImport::ZeigePlatz() {
    const QString ordner = CacheLokal();
    const QStorageInfo platz(ordner.isEmpty() ? QString() : VorhandenerOrdner(ordner));
    if (ordner.isEmpty() || !platz.isValid() || !pInhalt) {
        lblPlatz->clear();
        return;
    }
    const bool reicht = platz.bytesAvailable() >= pInhalt->Platzbedarf;
    lblPlatz->setText(QStringLiteral("Frei auf dem Datenträger: %1%2")
                          .arg(BytesText(platz.bytesAvailable()),
                               reicht ? QString() : QStringLiteral(" – zu wenig für das Paket")));
    lblPlatz->setStyleSheet(reicht ? QString() : QStringLiteral("color: #b00000;"));
}

void TfrmPaketImport::cmdImportierenClick() {
    const QString ordner = CacheLokal();
    if (ordner.isEmpty()) {
        ShowMessage(this, QStringLiteral("Bitte geben Sie den Ordner für die Tiles an."), kImportTitel,
                    TPromptIcon::Error);
        txtLokal->setFocus();
        return;
    }
    const QString ziel = QFileInfo(ordner).absoluteFilePath();
    const QString datei = sDatei;
    const bool ersetzen = chkErsetzen->isChecked();
    if (!CacheServer().isEmpty())
        txtServer->setText(QDir::toNativeSeparators(QFileInfo(CacheServer()).absoluteFilePath()));
    try {
        KartensatzPaket::PruefeCaches(*pInhalt->Kartensatz, ziel, CacheServer());
    } catch (const EOrbanaError& e) {
        ShowMessage(this, e.Message(), kImportTitel, TPromptIcon::Error);
        txtServer->setFocus();
        return;
    }
    try {
        const std::uint64_t neu =
            PaketLauf(this, kImportTitel, [datei, ziel, ersetzen](const auto& fortschritt) {
                return KartensatzPaket::Entpacken(datei, ziel, ersetzen, fortschritt);
            });
        txtLokal->setText(QDir::toNativeSeparators(ziel));
        if (const std::uint64_t behalten = pInhalt->Tiles - neu; behalten > 0)
            ShowMessage(this,
                        QStringLiteral("%1 entpackt; %2 %3 schon im Ordner und %4 behalten.")
                            .arg(TilesText(neu), TilesText(behalten),
                                 behalten == 1 ? QStringLiteral("lag") : QStringLiteral("lagen"),
                                 behalten == 1 ? QStringLiteral("wurde") : QStringLiteral("wurden")),
                        kImportTitel, TPromptIcon::Information);
        accept();
    } catch (const EBenutzerabbruch&) {
        ShowMessage(
            this,
            QStringLiteral("Der Import wurde abgebrochen; der Kartensatz wurde nicht aufgenommen. Die "
                           "schon entpackten Tiles bleiben in \"%1\".")
                .arg(QDir::toNativeSeparators(ziel)),
            kImportTitel, TPromptIcon::Information);
    } catch (const EOrbanaError& e) {
        ShowMessage(this, e.Message() + QStringLiteral("\r\n\r\nDer Kartensatz wurde nicht aufgenommen."),
                    kImportTitel, TPromptIcon::Error);
    }
}
