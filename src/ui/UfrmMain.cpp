#include "ui/UfrmMain.h"

#include <QTabWidget>
#include <QVBoxLayout>

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent), oKonfig(std::make_unique<TMapKonfiguration>()) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Orbana Konfiguration"));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 6);
    pagectlMain = new QTabWidget(central);
    pagectlMain->setObjectName(QStringLiteral("pagectlMain"));
    const std::pair<const char*, const char*> tabs[] = {{"tabAllgemein", "Allgemeine Einstellungen"},
                                                        {"tabMaps", "Installierte Kartensätze"},
                                                        {"tabSuche", "Anzeige-Einstellungen"},
                                                        {"tabStart", "Startoptionen"}};
    for (const auto& [name, caption] : tabs) {
        auto* page = new QWidget(pagectlMain);
        page->setObjectName(QString::fromLatin1(name));
        pagectlMain->addTab(page, QString::fromUtf8(caption));
    }
    layout->addWidget(pagectlMain);
    setCentralWidget(central);
    resize(687, 483);
}

TfrmMain::~TfrmMain() = default;
