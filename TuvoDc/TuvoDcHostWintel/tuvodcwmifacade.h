#pragma once
// Reads one property of a WMI class through the process's WMI layer. It
// connects once; afterwards an unreachable service simply answers empty texts.
#include <QString>
#include <memory>

class WmiBackend;

class CTuvoDcWMIFacade
{
public:
    CTuvoDcWMIFacade();
    ~CTuvoDcWMIFacade();
    CTuvoDcWMIFacade(const CTuvoDcWMIFacade &) = delete;
    CTuvoDcWMIFacade &operator=(const CTuvoDcWMIFacade &) = delete;

    void Init();
    void Release();
    // The value of the last instance that has a readable one: a text with
    // only printable ASCII, or an unsigned number in decimal; empty otherwise.
    QString GetProperty(const QString &rsClassName, const QString &rsPropertyName);

    static const QString s_sNamespace; // "ROOT\CIMV2"

private:
    bool m_bConnected = false;
    bool m_bInitialized = false;
    std::shared_ptr<WmiBackend> m_pIWbemServices;
};
