#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class TFolderEdit;
class TIntEdit;

// The main window's tab "Allgemeine Einstellungen". It only lays out its controls; the
// window binds them to the configuration and connects their commands.
class TTabAllgemein : public QWidget {
    Q_OBJECT
public:
    explicit TTabAllgemein(QWidget* parent = nullptr);

    QLineEdit* txtQuonServerName = nullptr;
    TIntEdit* txtQuonServerPort = nullptr;
    QCheckBox* chkQuonServerLogonAuto = nullptr;
    QLineEdit* txtQuonServerUser = nullptr;
    QLineEdit* txtQuonServerPass = nullptr;
    QCheckBox* chkProxyServer = nullptr;
    QLineEdit* txtProxyServerName = nullptr;
    TIntEdit* txtProxyServerPort = nullptr;
    QCheckBox* chkProxyServerLogon = nullptr;
    QLineEdit* txtProxyServerUser = nullptr;
    QLineEdit* txtProxyServerPass = nullptr;
    TFolderEdit* txtPfadTaktZeichen = nullptr;
};
