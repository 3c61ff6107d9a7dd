#pragma once

#include <QWidget>

class QAction;
class QTreeWidget;

// The main window's tab "Installierte Kartensätze". It only lays out its controls; the
// window binds them to the configuration and connects their commands.
class TTabKartensaetze : public QWidget {
    Q_OBJECT
public:
    explicit TTabKartensaetze(QWidget* parent = nullptr);

    QAction* btnMapAdd = nullptr;
    QAction* btnMapDelete = nullptr;
    QAction* btnMapEdit = nullptr;
    QAction* btnCacheBuild = nullptr;
    QAction* btnMapExport = nullptr;
    QAction* btnMapImport = nullptr;
    QTreeWidget* lstKarten = nullptr;
};
