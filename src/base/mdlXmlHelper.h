#pragma once

#include <QString>
#include <pugixml.hpp>

// The XML document layer: element text, documents read from and written to
// files. Failures raise EOrbanaError with a German message.

// The first child element of that name (names compare with case).
pugi::xml_node FirstElementChild(pugi::xml_node parent, const char* name);

// Text of an element whose only child is one text or CDATA node; an element
// without children reads as empty. Any other content raises
// "Element \"%s\" enthält keinen einzelnen Textknoten".
QString NodeText(pugi::xml_node element);
// Replaces the single text child, creating it for an empty element; other
// content raises the same message.
void SetNodeText(pugi::xml_node element, const QString& text);

// True for an element whose only child is a text of blanks, tabs and line breaks.
bool IsBlankText(pugi::xml_node element);

void SetAttributeText(pugi::xml_node element, const char* name, const QString& value);
QString NodeName(pugi::xml_node node);

// A document together with the encoding it was read in, so a save keeps it.
struct TXmlDatei {
    pugi::xml_document Doc;
    pugi::xml_encoding Encoding = pugi::encoding_utf8;
    bool Bom = false;
};

// Reads and parses a file; a missing file, a file that is not well-formed
// (with line and column) and an encoding that a save could not keep fail.
void LoadXmlFile(const QString& fileName, TXmlDatei& datei);
// A new document with the declaration version "1.0", encoding "utf-8".
void NewXmlDocument(TXmlDatei& datei);
// Re-formats (one element per line, two spaces per level) and replaces the
// file atomically: a failed write leaves the previous file whole.
void SaveXmlFile(const QString& fileName, const TXmlDatei& datei);
// The formatted text as SaveXmlFile writes it.
QByteArray FormatXml(const TXmlDatei& datei);
