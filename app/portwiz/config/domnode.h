#pragma once
// A DOM node with a small path-query language, used to address values in the
// NAT manager's configuration file.
//
// Paths are lower-cased before use. Prefixes: "./" (below this node, any
// depth), "../" (below the parent, any depth), "//" (below the document, any
// depth), "/" (the document's direct children), none (below this node, any
// depth). All steps but the last walk down through the first child element of
// that name; the last step is a name, "*", "@attr", "@attr='value'" or
// "name[@attr='value']".
#include <QDomNode>
#include <QList>
#include <QString>

class CDomNode : public QDomNode
{
public:
    CDomNode() = default;
    CDomNode(const QDomNode &rNode) : QDomNode(rNode) {}
    virtual ~CDomNode();

    // Every match, in document order (a node before its descendants).
    QList<CDomNode> selectNodes(const QString &sPath) const;
    // The first match, or a null node.
    CDomNode selectNode(const QString &sPath) const;

    // The process-wide null node.
    static const CDomNode &null();
};
