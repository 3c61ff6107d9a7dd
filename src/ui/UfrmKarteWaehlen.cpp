#include "ui/UfrmKarteWaehlen.h"

#include "ui/Forms.h"
#include "ui/Kartenansicht.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmKarteWaehlen::TfrmKarteWaehlen(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmKarteWaehlen"));
    setWindowTitle(QStringLiteral("Grenzen auf der Karte wählen"));
    setSizeGripEnabled(true);
    oKarte = Named(new TKartenansicht(this), "mapKarte");
    oKarte->SetWerkzeug(true); // drawing is what this window is for
    auto* hinweis = new QLabel(
        QStringLiteral("Ziehen Sie den Bereich des Kartensatzes auf; die Griffe verschieben und ändern ihn. "
                       "Mit Strg+Ziehen verschieben Sie die Karte."),
        this);
    hinweis->setWordWrap(true);
    auto* cmdAbbrechen = Named(new QPushButton(QStringLiteral("Abbrechen"), this), "cmdAbbrechen");
    cmdUebernehmen = Named(new QPushButton(QStringLiteral("Übernehmen"), this), "cmdUebernehmen");
    cmdUebernehmen->setDefault(true);
    auto* unten = new QHBoxLayout;
    AddKartenWerkzeuge(unten, oKarte);
    unten->addStretch(1);
    unten->addWidget(cmdAbbrechen);
    unten->addWidget(cmdUebernehmen);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hinweis);
    layout->addWidget(oKarte, 1);
    layout->addLayout(unten);
    resize(720, 560);

    connect(cmdAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmdUebernehmen, &QPushButton::clicked, this, &QDialog::accept);
    connect(oKarte, &TKartenansicht::BereichGeaendert, this, [this] { bGeaendert = true; });
}

void TfrmKarteWaehlen::Oeffnen(const TMorlanMapKartensatz& k, const TProxyConnectionInfo& proxy,
                               const TMapPosition& pos1, const TMapPosition& pos2) {
    bGeaendert = false;
    oKarte->Einrichten(k, proxy);
    oKarte->SetBereich(pos1, pos2);
    setWindowModality(Qt::WindowModal);
    show();
    oKarte->ZeigeBereich();
}

TMapPosition TfrmKarteWaehlen::Nordwest() const { return oKarte->BereichNordwest(); }

TMapPosition TfrmKarteWaehlen::Suedost() const { return oKarte->BereichSuedost(); }

void TfrmKarteWaehlen::SetGesperrt(bool gesperrt) {
    oKarte->SetGesperrt(gesperrt);
    cmdUebernehmen->setEnabled(!gesperrt);
    cmdUebernehmen->setToolTip(gesperrt ? QStringLiteral("Die Grenzen dieses Kartensatzes können nicht geändert werden.")
                                        : QString());
}
