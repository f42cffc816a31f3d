#pragma once
// The NAT manager's optional XML configuration file: language, title, icon,
// port-map file name and images as values below a "configuration" element,
// addressed by path queries; values written as tr("key") are translated from
// a "localization" element of the file or from a translation file.
#include "app/portwiz/config/domnode.h"

#include <QDomDocument>
#include <QString>

#include <memory>

class QTranslator;

class CConfiguration
{
public:
    enum eState {
        eNotLoaded = 0,
        eNoFile = 1,     // no file: a valid, empty configuration
        eLoaded = 2,
        eNotOpened = 3,  // the file cannot be opened
        eParseError = 4, // not well-formed XML (errorMessage, errorLine, errorColumn)
        eNoRoot = 5,     // no "configuration" element
    };

    CConfiguration();
    virtual ~CConfiguration();

    // Finds the file for the program at sPath: <resources>/<program>.config,
    // then <program folder>/<program>.config, then <program folder>/<program>.xml.
    bool locate(const QString &sPath, const QString &sResourceDir, const QString &sLanguage);
    bool load(const QString &sFileName, const QString &sLanguage);
    void loadLocalization(const QString &sLanguage);

    // First child element of that name (letter case ignored); a null parent
    // means the root.
    CDomNode findChild(const CDomNode &rParent, const QString &sName) const;
    CDomNode contextNode(const CDomNode &rNode) const;
    // The text of the element at the path (localized), else the default.
    QString resource(const QString &sPath, const QString &sDefault = QString(),
                     const CDomNode &rContext = CDomNode::null()) const;
    QString localize(const QString &sText) const;

    int state() const { return m_nState; }
    const QString &errorMessage() const { return m_sErrorMessage; }
    int errorLine() const { return m_nErrorLine; }
    int errorColumn() const { return m_nErrorColumn; }
    // Why the file did not load, with the place: "file:line:column: message".
    QString errorText() const;
    const QString &fileName() const { return m_sFileName; }
    const QString &language() const { return m_sLanguage; }
    int localizationState() const { return m_nLocalizationState; }

private:
    CDomNode m_root;
    CDomNode m_localizationNode;
    QString m_sFileName;
    QString m_sDirectory;
    int m_nState = eNotLoaded;
    QString m_sErrorMessage = QStringLiteral("?");
    int m_nErrorLine = 0;
    int m_nErrorColumn = 0;
    QString m_sLanguage;
    int m_nLocalizationState = 0;
    std::unique_ptr<QTranslator> m_pTranslator;
    QDomDocument m_document;
};
