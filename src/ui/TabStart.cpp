#include "ui/TabStart.h"

#include "ui/Forms.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

TTabStart::TTabStart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tabStart"));
    QWidget* tab = this;
    auto* layout = new QVBoxLayout(tab);
    QGroupBox* grpStartLayer =
        NewGroup(tab, "grpStartLayer", QStringLiteral("Layer, die nach dem Start angezeigt werden sollen"));
    lstStartLayer = Named(new QListWidget(grpStartLayer), "lstStartLayer");
    auto* lblHinweisLayer = Named(
        new QLabel(QStringLiteral("Die Layerliste wird ggf. beim Beenden von Orbana aktualisiert."), grpStartLayer),
        "lblHinweisLayer");
    auto* v = new QVBoxLayout(grpStartLayer);
    v->addWidget(lstStartLayer, 1);
    v->addWidget(lblHinweisLayer);

    QGroupBox* grpStartOptionen =
        NewGroup(tab, "grpStartOptionen", QStringLiteral("Optionen, die beim Start aktiviert werden sollen"));
    chkShowTaktZeichen = Named(new QCheckBox(QStringLiteral("Taktische Zeichen "), grpStartOptionen),
                               "chkShowTaktZeichen");
    chkShowCaption = Named(new QCheckBox(QStringLiteral("Beschriftungsfelder"), grpStartOptionen), "chkShowCaption");
    chkEMGPSInStatus2 = Named(new QCheckBox(QStringLiteral("Einsatzmittel im Status 2 anzeigen"), grpStartOptionen),
                              "chkEMGPSInStatus2");
    auto* o = new QVBoxLayout(grpStartOptionen);
    o->addWidget(chkShowTaktZeichen);
    o->addWidget(chkShowCaption);
    o->addWidget(chkEMGPSInStatus2);

    layout->addWidget(grpStartLayer, 1);
    layout->addWidget(grpStartOptionen);
}
