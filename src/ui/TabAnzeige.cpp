#include "ui/TabAnzeige.h"

#include "ui/Edits.h"
#include "ui/Forms.h"

#include <QComboBox>
#include <QLabel>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

static QComboBox* NewZoomChooser(QWidget* parent, const char* name) {
    auto* cmb = Named(new QComboBox(parent), name);
    cmb->addItems({QStringLiteral("Zoom-Level nicht verändern"), QStringLiteral("Fester Zoom-Level")});
    return cmb;
}

TTabAnzeige::TTabAnzeige(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tabSuche"));
    QWidget* tab = this;
    auto* layout = new QVBoxLayout(tab);

    // Kept for the viewer's place search, but not offered.
    QGroupBox* grpOSMSuche = NewGroup(tab, "grpOSMSuche", QStringLiteral("Suche nach Orten über OSM-Server"));
    txtOSMSucheServer = Named(new QLineEdit(grpOSMSuche), "txtOSMSucheServer");
    cmdResetSuche = Named(new QPushButton(QStringLiteral("Zurücksetzen"), grpOSMSuche), "cmdResetSuche");
    {
        auto* g = new QGridLayout(grpOSMSuche);
        g->addWidget(NewLabel(grpOSMSuche, QStringLiteral("OSM-Server (mit Pfad)"), txtOSMSucheServer), 0, 0);
        g->addWidget(txtOSMSucheServer, 0, 1);
        g->addWidget(cmdResetSuche, 0, 2);
    }
    grpOSMSuche->setVisible(false);

    QGroupBox* grpZoomAuto = NewGroup(tab, "grpZoomAuto", QStringLiteral("Zoom-Level"));
    cmbZoomSuche = NewZoomChooser(grpZoomAuto, "cmbZoomSuche");
    txtZoomSuche = Named(new TIntEdit(0, 18, grpZoomAuto), "txtZoomSuche");
    cmbZoomKibo = NewZoomChooser(grpZoomAuto, "cmbZoomKibo");
    txtZoomKibo = Named(new TIntEdit(0, 18, grpZoomAuto), "txtZoomKibo");
    {
        auto* g = new QGridLayout(grpZoomAuto);
        g->addWidget(NewLabel(grpZoomAuto, QStringLiteral("Suche (Orte, Objekte, ...)"), cmbZoomSuche), 0, 0);
        g->addWidget(cmbZoomSuche, 0, 1);
        g->addWidget(txtZoomSuche, 0, 2);
        g->addWidget(NewLabel(grpZoomAuto, QStringLiteral("Einsatzstelle aus Kibo anzeigen"), cmbZoomKibo), 1, 0);
        g->addWidget(cmbZoomKibo, 1, 1);
        g->addWidget(txtZoomKibo, 1, 2);
        g->setColumnStretch(1, 1);
    }

    QGroupBox* grpHomePosition = NewGroup(tab, "grpHomePosition", QStringLiteral("Heimatposition der Karte"));
    txtHomePositionLAT = Named(new TRealEdit(-90, 90, grpHomePosition), "txtHomePositionLAT");
    txtHomePositionLON = Named(new TRealEdit(-180, 180, grpHomePosition), "txtHomePositionLON");
    txtHomePositionZoom = Named(new TIntEdit(0, 18, grpHomePosition), "txtHomePositionZoom");
    {
        auto* g = new QGridLayout(grpHomePosition);
        g->addWidget(NewLabel(grpHomePosition, QStringLiteral("Position")), 0, 0);
        g->addWidget(NewLabel(grpHomePosition, QStringLiteral("LAT"), txtHomePositionLAT), 0, 1);
        g->addWidget(txtHomePositionLAT, 0, 2);
        g->addWidget(NewLabel(grpHomePosition, QStringLiteral("LON"), txtHomePositionLON), 0, 3);
        g->addWidget(txtHomePositionLON, 0, 4);
        g->addWidget(NewLabel(grpHomePosition, QStringLiteral("Zoom-Level")), 1, 0);
        g->addWidget(txtHomePositionZoom, 1, 2);
        g->setColumnStretch(2, 1);
        g->setColumnStretch(4, 1);
    }

    QGroupBox* grpDownloadDefault = NewGroup(
        tab, "grpDownloadDefault", QStringLiteral("Standardausschnitt für das Herunterladen von Kartendaten"));
    txtDownloadPos1Lat = Named(new TRealEdit(-90, 90, grpDownloadDefault), "txtDownloadPos1Lat");
    txtDownloadPos1Lon = Named(new TRealEdit(-180, 180, grpDownloadDefault), "txtDownloadPos1Lon");
    txtDownloadPos2Lat = Named(new TRealEdit(-90, 90, grpDownloadDefault), "txtDownloadPos2Lat");
    txtDownloadPos2Lon = Named(new TRealEdit(-180, 180, grpDownloadDefault), "txtDownloadPos2Lon");
    txtDownloadZoomMin = Named(new TIntEdit(0, 18, grpDownloadDefault), "txtDownloadZoomMin");
    txtDownloadZoomMax = Named(new TIntEdit(0, 18, grpDownloadDefault), "txtDownloadZoomMax");
    {
        auto* g = new QGridLayout(grpDownloadDefault);
        const struct {
            const char* row;
            const char* first;
            QWidget* a;
            const char* second;
            QWidget* b;
        } rows[] = {{"Position 1", "LAT", txtDownloadPos1Lat, "LON", txtDownloadPos1Lon},
                    {"Position 2", "LAT", txtDownloadPos2Lat, "LON", txtDownloadPos2Lon},
                    {"Zoom-Level", "min", txtDownloadZoomMin, "max", txtDownloadZoomMax}};
        int r = 0;
        for (const auto& row : rows) {
            g->addWidget(NewLabel(grpDownloadDefault, QString::fromLatin1(row.row)), r, 0);
            g->addWidget(NewLabel(grpDownloadDefault, QString::fromLatin1(row.first), row.a), r, 1);
            g->addWidget(row.a, r, 2);
            g->addWidget(NewLabel(grpDownloadDefault, QString::fromLatin1(row.second), row.b), r, 3);
            g->addWidget(row.b, r++, 4);
        }
        g->setColumnStretch(2, 1);
        g->setColumnStretch(4, 1);
    }

    layout->addWidget(grpOSMSuche);
    layout->addWidget(grpZoomAuto);
    layout->addWidget(grpHomePosition);
    layout->addWidget(grpDownloadDefault);
    layout->addStretch(1);
}
