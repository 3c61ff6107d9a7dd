#include "base/mdlUniversal_XMLhelper.h"

#include "base/OrbanaError.h"
#include "base/RegionalNumbers.h"
#include "base/mdlXmlHelper.h"

pugi::xml_node FindNodeByPath(pugi::xml_node start, TXmlPath path, bool create) {
    pugi::xml_node current = start;
    for (const char* name : path) {
        if (!current)
            return current;
        pugi::xml_node next = FirstElementChild(current, name);
        if (!next && create) {
            // Blanks kept as an empty element's value are no value of a container.
            if (IsBlankText(current))
                current.remove_child(current.first_child());
            next = current.append_child(name);
        }
        current = next;
    }
    return current;
}

QString GetNodeText(pugi::xml_node start, TXmlPath path, const QString& defaultValue) {
    try {
        const pugi::xml_node node = FindNodeByPath(start, path, false);
        if (!node)
            return defaultValue;
        const QString text = NodeText(node);
        return text.isEmpty() ? defaultValue : text;
    } catch (const EOrbanaError&) {
        return defaultValue;
    }
}

int GetNodeInt(pugi::xml_node start, TXmlPath path, int defaultValue) {
    int v = defaultValue;
    return TryStrToInt(GetNodeText(start, path, QString()), v) ? v : defaultValue;
}

double GetNodeFloat(pugi::xml_node start, TXmlPath path, double defaultValue) {
    double v = defaultValue;
    return TryStrToFloat(GetNodeText(start, path, QString()), v) ? v : defaultValue;
}

QString GetAttributeText(pugi::xml_node node, const char* name, const QString& defaultValue) {
    const pugi::xml_attribute a = node.attribute(name);
    return a ? QString::fromUtf8(a.value()) : defaultValue;
}

std::vector<pugi::xml_node> SelectNodes(pugi::xml_node node, const char* pattern) {
    std::vector<pugi::xml_node> nodes;
    for (const pugi::xpath_node& n : node.select_nodes(pattern))
        nodes.push_back(n.node());
    return nodes;
}
