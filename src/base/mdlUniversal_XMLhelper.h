#pragma once

#include <QString>
#include <initializer_list>
#include <pugixml.hpp>
#include <vector>

// Path walking and typed reading on the XML document: a missing or damaged
// value quietly yields its default.

using TXmlPath = std::initializer_list<const char*>;

// Walks the path of element names from `start`; with `create` a missing
// element is appended as the last child of its parent. Null when not found.
pugi::xml_node FindNodeByPath(pugi::xml_node start, TXmlPath path, bool create);

QString GetNodeText(pugi::xml_node start, TXmlPath path, const QString& defaultValue);
int GetNodeInt(pugi::xml_node start, TXmlPath path, int defaultValue);
double GetNodeFloat(pugi::xml_node start, TXmlPath path, double defaultValue);
QString GetAttributeText(pugi::xml_node node, const char* name, const QString& defaultValue);
std::vector<pugi::xml_node> SelectNodes(pugi::xml_node node, const char* pattern);
