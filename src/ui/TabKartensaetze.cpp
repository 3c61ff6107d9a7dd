#include "ui/TabKartensaetze.h"

#include "ui/Edits.h"
#include "ui/Forms.h"
#include "ui/TGridDelegate.h"

#include <QAction>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Some styles draw a disabled icon like an enabled one; a greyed, faded
// picture makes a button that does nothing look like it.
QIcon MitGrauerForm(const QIcon& icon) {
    QIcon result;
    for (const int size : {16, 24, 32}) {
        const QPixmap normal = icon.pixmap(size, size);
        QImage grau = normal.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < grau.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(grau.scanLine(y));
            for (int x = 0; x < grau.width(); ++x) {
                const int g = qGray(line[x]);
                line[x] = qRgba(g, g, g, qAlpha(line[x]) * 2 / 5);
            }
        }
        result.addPixmap(normal, QIcon::Normal);
        result.addPixmap(QPixmap::fromImage(grau), QIcon::Disabled);
    }
    return result;
}
} // namespace

TTabKartensaetze::TTabKartensaetze(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tabMaps"));
    QWidget* tab = this;
    auto* layout = new QVBoxLayout(tab);
    QToolBar* toolbar1 = Named(new QToolBar(tab), "toolbar1");
    toolbar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QStyle* s = style();
    const auto button = [&](const char* name, QStyle::StandardPixmap icon, const QString& caption,
                            const QString& hint) {
        QAction* a = Named(toolbar1->addAction(MitGrauerForm(s->standardIcon(icon)), caption), name);
        a->setToolTip(hint);
        return a;
    };
    btnMapAdd = button("btnMapAdd", QStyle::SP_FileDialogNewFolder, QString(),
                       QStringLiteral("Fügt einen neuen Kartensatz hinzu"));
    btnMapDelete = button("btnMapDelete", QStyle::SP_TrashIcon, QString(),
                          QStringLiteral("Löscht den ausgewählten Kartensatz"));
    btnMapEdit = button("btnMapEdit", QStyle::SP_FileDialogDetailedView, QString(),
                        QStringLiteral("Editiert den ausgewählten Kartensatz"));
    toolbar1->addSeparator();
    btnCacheBuild = button("btnCacheBuild", QStyle::SP_ArrowDown, QStringLiteral("Karten herunterladen"),
                           QStringLiteral("Cache aufbauen"));
    toolbar1->addSeparator();
    btnMapExport = button("btnMapExport", QStyle::SP_DialogSaveButton, QStringLiteral("Als Paket exportieren…"),
                          QStringLiteral("Schreibt den Kartensatz mit den Tiles seines Caches als Paket für "
                                         "Rechner ohne Netz"));
    btnMapImport = button("btnMapImport", QStyle::SP_DialogOpenButton, QStringLiteral(" Importieren"),
                          QStringLiteral("Importiert einen vordefinierten Kartensatz"));
    for (QAction* a : {btnMapDelete, btnMapEdit, btnCacheBuild, btnMapExport})
        a->setEnabled(false);

    lstKarten = Named(new QTreeWidget(tab), "lstKarten");
    lstKarten->setHeaderLabels({QStringLiteral("Bezeichnung"), QStringLiteral("OSM-Server"),
                                QStringLiteral("Cache Lokal"), QStringLiteral("Cache Server"),
                                QStringLiteral("Status")});
    lstKarten->setRootIsDecorated(false);
    lstKarten->setItemsExpandable(false);
    lstKarten->setSelectionMode(QAbstractItemView::SingleSelection);
    lstKarten->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstKarten->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstKarten->setSortingEnabled(false);
    lstKarten->setUniformRowHeights(true);
    lstKarten->header()->setStretchLastSection(false);
    lstKarten->setItemDelegate(new TGridDelegate(lstKarten));

    layout->addWidget(toolbar1);
    layout->addWidget(lstKarten, 1);
}
