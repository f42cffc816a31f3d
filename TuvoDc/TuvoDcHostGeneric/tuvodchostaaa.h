#pragma once
// HostDevice.AAA: a client sets Definition.File and reads the file's text as
// Definition.Tree. Only files inside the program's "plugin" folder are read
// (names relative to the program folder, links followed), at most 1 MiB.
#include "TuvoDc/TuvoDcFramework/tuvodccommand.h"
#include "TuvoDc/TuvoDcFramework/tuvodcvalue.h"

class CTuvoDcCommandReadDefinitionFile : public CTuvoDcCommand
{
    Q_OBJECT
public:
    CTuvoDcCommandReadDefinitionFile();
    void ExecuteCommand() override;

    static constexpr qint64 s_iMaxFileSize = 1024 * 1024;
    // The folder that names count from and whose "plugin" folder holds the
    // readable files; the program's own folder unless set.
    void SetProgramFolder(const QString &rsFolder) { m_sProgramFolder = rsFolder; }

private:
    bool ReadFile(const QString &rsName, QString &rsText) const;

    QString m_sLastFile;
    QString m_sProgramFolder;
};

class CTuvoDcHostAAAProvider : public CTuvoDcDataElementProvider
{
public:
    CTuvoDcHostAAAProvider();
    ~CTuvoDcHostAAAProvider() override;
    CTuvoDcCommandReadDefinitionFile &Command() { return m_Command; }

private:
    CTuvoDcCommandReadDefinitionFile m_Command;
    CTuvoDcValueRetriever m_FileValue;
    CTuvoDcValueRetriever m_TreeValue;
    CTuvoDcParameter m_File;
    CTuvoDcParameter m_Tree;
    CTuvoDcFunctionNode m_Definition;
};

class CTuvoDcHostAAAPackage : public CTuvoDcDataPackage
{
public:
    CTuvoDcHostAAAPackage();
    ~CTuvoDcHostAAAPackage() override;
    CTuvoDcHostAAAProvider &Provider() { return m_Provider; }

private:
    CTuvoDcHostAAAProvider m_Provider;
    CTuvoDcDataTreeBuilder m_Builder;
};
