#pragma once
// The error sink that a module's entry point receives from its loader, and
// the module-wide stores every data-collector module keeps.
#include <QString>

// Implemented by the program that loads the data collector; each report is
// shown to the user. No module deletes the sink it was handed.
class CTuvoDcErrorSink
{
public:
    virtual void ReportError(const QString &rsError) = 0;
    virtual ~CTuvoDcErrorSink();
};

// Module-wide error sink: set by the module's entry function, read by plug
// proxies to hand it on to the modules they load.
void SetDcErrorSink(CTuvoDcErrorSink *pErrorSink);
CTuvoDcErrorSink *GetDcErrorSink();
// Sends the text to the stored sink; dropped when none is stored.
void ReportDcError(const QString &rsError);

// Folder from which plug proxies load their modules: the program's own
// folder unless one was set (tests point it at a folder of stand-in modules).
void SetDcModuleFolder(const QString &rsFolder);
QString GetDcModuleFolder();
