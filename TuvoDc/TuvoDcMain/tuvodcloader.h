#pragma once
// Loads the core library `tuvodc` from a folder and reaches its two entry
// points, as every program that uses the core does:
//
//   CTuvoDcLoader core(programFolder);
//   if (core.load() != CTuvoDcLoader::Loaded)
//       report(core.errorString());
//   CTuvoDc *pDc = core.getInstance(&errorSink);
//   ...
//   core.unload();  // ends the instance, then unloads the library
//
// Like QLibrary, the destructor unloads nothing: a program ends the core
// with unload() while its event loop and error sink still exist.
#include <QDir>
#include <QLibrary>
#include <QString>

#include "TuvoDc/TuvoDcMain/tuvodc.h"

class CTuvoDcLoader
{
public:
    enum Status { NotLoaded, Loaded, LoadFailed, NoEntry };

    explicit CTuvoDcLoader(const QString &rsFolder)
        : m_Library(QDir(rsFolder).filePath(QStringLiteral("tuvodc")))
    {
    }
    CTuvoDcLoader(const CTuvoDcLoader &) = delete;
    CTuvoDcLoader &operator=(const CTuvoDcLoader &) = delete;

    // Loads the library and resolves getDcInstance and destroyDcInstance.
    // LoadFailed: the library did not load; NoEntry: it lacks an entry point.
    Status load()
    {
        if (m_Status == Loaded)
            return m_Status;
        if (!m_Library.load())
            return m_Status = LoadFailed;
        m_pfnGet = reinterpret_cast<TuvoDcGetInstanceFn>(m_Library.resolve("getDcInstance"));
        m_pfnDestroy = reinterpret_cast<TuvoDcDestroyInstanceFn>(m_Library.resolve("destroyDcInstance"));
        if (!m_pfnGet || !m_pfnDestroy) {
            m_pfnGet = nullptr;
            m_pfnDestroy = nullptr;
            m_Library.unload();
            return m_Status = NoEntry;
        }
        return m_Status = Loaded;
    }

    Status status() const { return m_Status; }
    // Why the last load() failed, for a log or a message.
    QString errorString() const
    {
        if (m_Status == NoEntry)
            return QStringLiteral("tuvodc has no getDcInstance or destroyDcInstance");
        return m_Library.errorString();
    }
    // The library's path as given to QLibrary ("<folder>/tuvodc").
    QString fileName() const { return m_Library.fileName(); }

    // The core's single instance (see getDcInstance); null unless loaded.
    CTuvoDc *getInstance(CTuvoDcErrorSink *pErrorSink) { return m_pfnGet ? m_pfnGet(pErrorSink) : nullptr; }

    // Ends the instance (requests still queued are answered or dropped as
    // tuvodc.h says) and unloads the library; does nothing unless loaded.
    void unload()
    {
        if (m_pfnDestroy)
            m_pfnDestroy();
        m_pfnGet = nullptr;
        m_pfnDestroy = nullptr;
        if (m_Library.isLoaded())
            m_Library.unload();
        m_Status = NotLoaded;
    }

private:
    QLibrary m_Library;
    Status m_Status = NotLoaded;
    TuvoDcGetInstanceFn m_pfnGet = nullptr;
    TuvoDcDestroyInstanceFn m_pfnDestroy = nullptr;
};
