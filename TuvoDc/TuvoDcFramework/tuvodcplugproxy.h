#pragma once
// A plug proxy stands in the tree for a plug-in module loaded at run time.
// When it is hung into the tree it loads the module from the module folder
// (GetDcModuleFolder), asks the module's entry point for its plug, and from
// then on forwards visits and updates to the plug, whose elements appear in
// its place. A module that cannot be loaded is reported once through the
// error sink as "Unable to load library: " + module name; the proxy then
// stays an empty node named after the module.
#include <QLibrary>

#include "TuvoDc/TuvoDcFramework/tuvodcdataelement.h"

class CTuvoDcDeviceTypePlug;

class CTuvoDcDataPackagePlugProxy : public CTuvoDcDataPackage
{
public:
    explicit CTuvoDcDataPackagePlugProxy(const QString &rsModuleName);
    ~CTuvoDcDataPackagePlugProxy() override;

    const QString &GetID() const override;
    void Accept(CTuvoDcDataElementVisitor &rVisitor) override;
    void ReleaseVisited() override;
    void SetParent(CTuvoDcDataElement *pParent) override;
    void ResetParent() override;
    void Update() override;

    virtual bool ResolvePlug();
    virtual CTuvoDcDataElement *GetPlug() const;
    virtual void ReleasePlug();

    void LoadLibrary();
    bool IsLibraryLoaded() const { return m_bLoaded && !m_bFailed; }
    QLibrary &GetLibrary() { return m_Library; }
    void Unload();
    void UnloadLibrary();

protected:
    virtual bool HasPlug() const { return m_pPlug != nullptr; }

private:
    QLibrary m_Library;
    bool m_bLoaded = false;
    bool m_bFailed = false;
    CTuvoDcDataPackagePlug *m_pPlug = nullptr;
};

class CTuvoDcDeviceTypePlugProxy : public CTuvoDcDataPackagePlugProxy
{
public:
    explicit CTuvoDcDeviceTypePlugProxy(const QString &rsModuleName);
    ~CTuvoDcDeviceTypePlugProxy() override;

    bool ResolvePlug() override;
    CTuvoDcDataElement *GetPlug() const override;
    void ReleasePlug() override;
    // Passes a found device on to the plug; nothing when the module is not loaded.
    void RequestDevice(const QString &rsDeviceID);

protected:
    bool HasPlug() const override { return m_pPlug != nullptr; }

private:
    CTuvoDcDeviceTypePlug *m_pPlug = nullptr;
};
