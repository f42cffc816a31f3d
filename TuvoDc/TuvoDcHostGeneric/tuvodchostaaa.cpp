/*
 * Reads a client-named definition file into HostDevice.AAA. The command resolves the name against
 * the program folder, accepts only regular files that resolve inside its "plugin" subfolder and
 * are no larger than s_iMaxFileSize, and returns the text as Tree. The provider binds the File and
 * Tree parameters to that one command under the Definition node. The package builds once and hangs
 * that node from the provider.
 */
#include "TuvoDc/TuvoDcHostGeneric/tuvodchostaaa.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "TuvoDc/TuvoDcHostGeneric/tuvodchostids.h"
#include "platform/win32/win32.h"

CTuvoDcCommandReadDefinitionFile::CTuvoDcCommandReadDefinitionFile()
    : CTuvoDcCommand(true), m_sProgramFolder(programFolder())
{
}

bool CTuvoDcCommandReadDefinitionFile::ReadFile(const QString &rsName, QString &rsText) const
{
    // A client names the file: only the program's own definitions may be read.
    const QString sPluginFolder = QFileInfo(QDir(m_sProgramFolder).filePath(QStringLiteral("plugin"))).canonicalFilePath();
    const QFileInfo file(QDir(m_sProgramFolder).filePath(rsName));
    const QString sTarget = file.canonicalFilePath();
    // Both paths are canonical, so ".." and links are resolved before the check; the trailing '/'
    // keeps a sibling such as "plugin2" from passing the prefix test.
    if (sPluginFolder.isEmpty() || sTarget.isEmpty() || !sTarget.startsWith(sPluginFolder + '/'))
        return false;
    QFile f(sTarget);
    if (!QFileInfo(sTarget).isFile() || f.size() > s_iMaxFileSize || !f.open(QIODevice::ReadOnly))
        return false;
    // Reading one byte past the limit catches a file that grew after the size check.
    const QByteArray bytes = f.read(s_iMaxFileSize + 1);
    if (bytes.size() > s_iMaxFileSize)
        return false;
    rsText = QString::fromUtf8(bytes);
    return true;
}

void CTuvoDcCommandReadDefinitionFile::ExecuteCommand()
{
    QString sFile;
    if (!GetParameter(s_sIdFile, sFile, DIRECTION_INPUT)) {
        FinishExecution(false);
        return;
    }
    // An empty name fails, and so does the name last read successfully: the same file is not read
    // twice.
    if (sFile.isEmpty() || sFile == m_sLastFile) {
        FinishExecution(false);
        return;
    }
    QString sText;
    const bool bRead = ReadFile(sFile, sText);
    // Remembered only once read, so a file that appears later is read then.
    if (bRead)
        m_sLastFile = sFile;
    // The result is set even on failure, and then carries the empty text.
    SetResult(s_sIdTree, sText);
    FinishExecution(bRead);
}

CTuvoDcHostAAAProvider::CTuvoDcHostAAAProvider()
    : m_FileValue(s_sIdFile, m_Command, true),
      m_TreeValue(s_sIdTree, m_Command),
      m_File(s_sIdFile, &m_FileValue, ACCESS_READ_WRITE),
      m_Tree(s_sIdTree, &m_TreeValue, ACCESS_READ_ONLY),
      m_Definition(s_sIdDefinition)
{
    m_Definition.AddChild(m_File);
    m_Definition.AddChild(m_Tree);
    RegisterElement(m_Definition);
}

// Detaches the member parameters from the Definition node before the members are destroyed.
CTuvoDcHostAAAProvider::~CTuvoDcHostAAAProvider() { m_Definition.RemoveAllChildren(); }

CTuvoDcHostAAAPackage::CTuvoDcHostAAAPackage()
    : CTuvoDcDataPackage(s_sIdAAA, UPDATEMODE_BUILD_ONCE), m_Builder(*this, m_Provider)
{
    SetDataTreeBuilder(&m_Builder);
    // Definition was registered in the provider's constructor, so the lookup cannot come back
    // empty here.
    AddChild(*m_Provider.GetElement(s_sIdDefinition));
}

CTuvoDcHostAAAPackage::~CTuvoDcHostAAAPackage() { RemoveAllChildren(); }
