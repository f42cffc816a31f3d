/*
 * Loads one named library at run time with a reference count. Only the first load() maps it. Only
 * the unload() that brings the count back to zero frees it and forgets the name.
 */
#include "lib/kernel/winkernel/dllloader.h"

#include <QtDebug>

CDllLoader::CDllLoader(const char *libraryName)
{
    setLibraryName(libraryName);
}

CDllLoader::~CDllLoader()
{
    // Whatever the count, the module goes with its loader.
    m_loadCount = 1;
    // A derived unload cannot run from a base destructor, so the base one is named; with the count
    // forced to 1, this single call frees the module.
    CDllLoader::unload();
    m_libraryName.reset();
}

bool CDllLoader::setLibraryName(const char *name)
{
    if (m_module)
        return false;
    if (name)
        m_libraryName = std::string(name);
    else
        m_libraryName.reset();
    return true;
}

bool CDllLoader::load(short traceId)
{
    ++m_loadCount;
    // Later calls only count. For example, load, load, unload leaves the module mapped. After a
    // failed first load the count stays above zero, so no retry happens until unloads bring it
    // back to zero.
    if (m_loadCount == 1 && m_libraryName) {
        m_module = LoadLibraryA(m_libraryName->c_str());
        if (!m_module && traceId != 0)
            qDebug("Failed to load DLL: %d", int(traceId));
    }
    return m_module != nullptr;
}

void CDllLoader::unload()
{
    if (m_loadCount == 0)
        return;
    --m_loadCount;
    if (m_loadCount < 1) {
        if (m_module)
            FreeLibrary(m_module);
        m_module = nullptr;
        m_libraryName.reset();
    }
}

FARPROC CDllLoader::resolve(const char *entryPoint) const
{
    return m_module ? GetProcAddress(m_module, entryPoint) : nullptr;
}
