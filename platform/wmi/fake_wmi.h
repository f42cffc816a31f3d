#pragma once
// A back-end held in memory, for tests: they fill it and inject it with
// WmiSetBackend. It reports no live system, so callers describe the injected
// Windows version.
#include <QMap>

#include "platform/wmi/wmi.h"

class FakeWmiBackend : public WmiBackend
{
public:
    bool connected = true;
    // "Class.Property" -> one value per instance.
    QMap<QString, std::vector<WMI_VALUE>> properties;
    QString localeCountry;
    WMI_OS_INFO osInfo;
    int architecture = 0;
    std::vector<WMI_USB_CONTROLLER> controllers;
    QMap<QString, std::vector<WMI_USB_PORT>> hubs;
    int hubReads = 0;

    void setText(const QString &className, const QString &property, const QString &text)
    {
        WMI_VALUE v;
        v.Text = text;
        properties[className + '.' + property] = {v};
    }

    bool Connect() override { return connected; }
    std::vector<WMI_VALUE> GetInstanceValues(const QString &className, const QString &propertyName) override
    {
        return properties.value(className + '.' + propertyName);
    }
    QString LocaleCountry() override { return localeCountry; }
    WMI_OS_INFO OsInfo() override { return osInfo; }
    int ProcessorArchitecture() override { return architecture; }
    std::vector<WMI_USB_CONTROLLER> UsbControllers() override { return controllers; }
    bool UsbHubPorts(const QString &hubName, std::vector<WMI_USB_PORT> &ports) override
    {
        ++hubReads;
        if (!hubs.contains(hubName))
            return false;
        ports = hubs.value(hubName);
        return true;
    }
};
