#pragma once

#include <QString>
#include <pugixml.hpp>
#include <vector>

// The XML document layer: element text, documents read from and written to
// files. Failures raise EOrbanaError with a German message.

// The first child element of that name (names compare with case).
pugi::xml_node FirstElementChild(pugi::xml_node parent, const char* name);

// Text of an element whose children are text and CDATA pieces only, joined
// as an XML reader joins them; an element without children reads as empty.
// Any other content (child elements, comments) raises
// "Element \"%s\" enthält keinen einzelnen Textknoten".
QString NodeText(pugi::xml_node element);
// Replaces all text and CDATA pieces by one piece holding `text`, a CDATA
// section when the element had one; creates it for an empty element. Other
// content raises the same message, followed by the element's path and, for a
// document read by LoadXmlFile, its line in the file.
void SetNodeText(pugi::xml_node element, const QString& text);

// True for an element whose only child is a text of blanks, tabs and line breaks.
bool IsBlankText(pugi::xml_node element);

void SetAttributeText(pugi::xml_node element, const char* name, const QString& value);
QString NodeName(pugi::xml_node node);

// Where an element stands: "/Orbana/home/lat", followed by ", Zeile 5" when
// its document was read by LoadXmlFile and still holds it as read.
QString NodeLocation(pugi::xml_node element);

// A document together with the encoding it was read in, so a save keeps it,
// and where the lines of the read file begin, so messages can name them.
struct TXmlDatei {
    pugi::xml_document Doc;
    pugi::xml_encoding Encoding = pugi::encoding_utf8;
    bool Bom = false;
    // Offsets (as offset_debug() counts them) at which each line begins.
    std::vector<ptrdiff_t> LineStarts;

    TXmlDatei();
    ~TXmlDatei();
    TXmlDatei(const TXmlDatei&) = delete;
    TXmlDatei& operator=(const TXmlDatei&) = delete;
};

// Files above this size are refused unread; a real configuration has some 20 KB.
constexpr qint64 kMaxXmlDateiGroesse = 8 * 1024 * 1024;

// Reads and parses a file; a missing or oversized file, a file that is not
// well-formed (with line and column), one that uses entities of its document
// type declaration and an encoding that a save could not keep fail.
void LoadXmlFile(const QString& fileName, TXmlDatei& datei);
// A new document with the declaration version "1.0", encoding "utf-8".
void NewXmlDocument(TXmlDatei& datei);
// Re-formats and replaces the file atomically: a failed write leaves the
// previous file whole.
void SaveXmlFile(const QString& fileName, const TXmlDatei& datei);
// The formatted text as SaveXmlFile writes it: one element per line, two
// spaces per level; an element that holds text beside other nodes is written
// as it stands. Every value reads back as it is held, whatever the encoding.
QByteArray FormatXml(const TXmlDatei& datei);
