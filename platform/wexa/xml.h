#pragma once
// XML documents of the utility library: a tree of elements whose attributes
// and element children keep document order. Text nodes, comments and
// processing instructions are not kept. Text is UTF-8 on disk and UTF-16 in
// the tree. A document whose elements nest more than 256 deep is refused like
// a malformed one. Not thread-safe; one document per thread at a time.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/wexa/wexa_api.h"

class WEXA_API QVXmlElement {
public:
    explicit QVXmlElement(const std::u16string& tag);
    ~QVXmlElement();
    QVXmlElement(const QVXmlElement&) = delete;
    QVXmlElement& operator=(const QVXmlElement&) = delete;

    const std::u16string& tag() const;
    // Empty when absent.
    std::u16string attribute(const std::u16string& name) const;
    std::u16string attribute(int index) const;
    std::u16string attributeName(int index) const;
    int attributeCount() const;
    // Element children in document order; null outside 0..childCount()-1.
    const QVXmlElement* child(int index) const;
    QVXmlElement* child(int index);
    int childCount() const;
    // Replaces the value of an existing attribute in place, else appends it.
    void setAttribute(const std::u16string& name, const std::u16string& value);
    // Takes ownership of child; null is ignored.
    void addChild(QVXmlElement* child);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

class WEXA_API QVXmlDocument {
public:
    QVXmlDocument();
    ~QVXmlDocument();
    QVXmlDocument(const QVXmlDocument&) = delete;
    QVXmlDocument& operator=(const QVXmlDocument&) = delete;

    // UTF-8 text of size bytes; true when it is well-formed XML with a root.
    bool loadFromString(const char* text, int size);
    bool loadFromFile(const std::u16string& path);
    bool saveToFile(const std::u16string& path) const;
    const QVXmlElement* rootElement() const;
    QVXmlElement* rootElement();
    // Starts a new document whose root has the given tag; returns the root.
    QVXmlElement* createElementByPath(const std::u16string& tag);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
