#pragma once

#include <memory>
#include <pugixml.hpp>
#include <utility>
#include <vector>

// What this version reads and writes of an element itself: its attributes,
// its child elements (each with its own known part) and whether its text is
// its value.
struct TXmlBekanntes {
    std::vector<const char*> Attribute;
    std::vector<std::pair<const char*, const TXmlBekanntes*>> Kinder;
    bool Text = false;
};

// What a newer viewer wrote into an element that a save rebuilds: unknown
// attributes and child nodes of the element and of its known children, and
// the nodes that stood right before it (back to the previous sibling element
// of its name). Kept with where they stood, so a save puts them back near
// their places. Copies are deep; an empty one holds no document.
class TXmlUnbekanntes {
public:
    TXmlUnbekanntes() = default;
    TXmlUnbekanntes(const TXmlUnbekanntes& other);
    TXmlUnbekanntes& operator=(const TXmlUnbekanntes& other);
    TXmlUnbekanntes(TXmlUnbekanntes&&) noexcept = default;
    TXmlUnbekanntes& operator=(TXmlUnbekanntes&&) noexcept = default;
    ~TXmlUnbekanntes() = default;

    bool IsEmpty() const { return !oDoc; }
    void Clear() { oDoc.reset(); }

    // Takes what `element` holds beyond `bekannt`, and the nodes before it.
    // A second call adds to the first: the later attribute value wins.
    void Lies(pugi::xml_node element, const TXmlBekanntes& bekannt);
    // Puts it back into `element`, just filled by the known writer, and the
    // leading nodes right before it. Pieces of a known child that was not
    // written go with it.
    void Einsetzen(pugi::xml_node element, const TXmlBekanntes& bekannt) const;

    // For a container: the nodes after its last child element named `name`
    // (all of them when there is none). A holder keeps either these or an
    // element's pieces, never both.
    void LiesRest(pugi::xml_node container, const char* name);
    // Appends those nodes at the end of the container.
    void AnhaengenRest(pugi::xml_node container) const;

private:
    std::unique_ptr<pugi::xml_document> oDoc;
};
