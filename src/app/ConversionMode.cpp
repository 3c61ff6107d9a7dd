#include "app/ConversionMode.h"

#include "ui/Prompt.h"

void RunConversionMode() {
    TMessageRequest box;
    box.Text = QStringLiteral("Fehler bei der Konvertierung:\r\nDie Konvertierung ist in dieser Version noch nicht enthalten.");
    box.Caption = QStringLiteral("Konvertierung");
    box.Icon = TPromptIcon::Error;
    box.Topmost = true;
    Prompt().MessageBox(nullptr, box);
}
