#pragma once

#include <QLocale>
#include <QString>

// Numbers in the configuration file: integers decimal, reals in the general
// form with up to 15 significant digits and the decimal separator of the
// user's regional settings (a German system writes 50,11). The viewer reads
// the file with the same settings.

// The settings in use; QLocale::system() unless a test put in another.
QLocale NumberLocale();
void SetNumberLocale(const QLocale& locale);
void ResetNumberLocale();

QString IntToStr(int v);
QString FloatToStr(double v);

// Raise EOrbanaError "'%s' ist kein gültiger Integerwert" / "…Gleitkommawert".
int StrToInt(const QString& s);
double StrToFloat(const QString& s);

bool TryStrToInt(const QString& s, int& v);
bool TryStrToFloat(const QString& s, double& v);
